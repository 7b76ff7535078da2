// SCX reader: uncompressed 256-colour pictures. A 10-byte header (signature, width, height,
// palette and storage kinds), a palette of 256 entries with 6-bit red, green and blue, then one
// palette index per pixel, rows top to bottom without padding.
#include "graphics/loadimage.h"
#include "graphics/loadimage_internal.h"
#include "runtime/coremem.h"
#include "runtime/debug.h"

namespace {

constexpr const char *kTag = "graphics/loadscx";
constexpr size_t kPalettePosition = 10;
constexpr size_t kPixelPosition = 778;

// A 6-bit channel (0-63) to 8 bits: times 4, so 63 gives 252. Values above 63 do not fit the
// format; they count as 63 rather than spilling into the neighbouring channel.
inline uint32_t scx_channel(uint8_t v) { return (v > 63 ? 63u : v) << 2; }

}  // namespace

int ZVL_LoadSCXMemory(const uint8_t *data, size_t size, ZVL_Bitmap *bitmap, int verbose) {
  if (bitmap == nullptr) return 0;
  if (data == nullptr || size < kPixelPosition)
    return image_refuse(bitmap, "SCX refused: file too short for its header and palette\n");
  const int32_t width = static_cast<int32_t>(image_le16(data + 4));
  const int32_t height = static_cast<int32_t>(image_le16(data + 6));
  if (width < 1 || height < 1 || width > ZVL_IMAGE_MAXSIDE || height > ZVL_IMAGE_MAXSIDE)
    return image_refuse(bitmap, "SCX refused: picture size %dx%d out of range\n",
                        static_cast<int>(width), static_cast<int>(height));
  if (static_cast<uint64_t>(width) * static_cast<uint64_t>(height) > size - kPixelPosition)
    return image_refuse(bitmap, "SCX refused: pixel data ends before the picture does\n");

  uint32_t palette[256];
  const uint8_t *p = data + kPalettePosition;
  for (int i = 0; i < 256; ++i, p += 3)
    palette[i] = 0xFF000000u | scx_channel(p[0]) << 16 | scx_channel(p[1]) << 8 | scx_channel(p[2]);

  if (!image_create(bitmap, width, height)) return 0;
  if (verbose) _dbg_printf("width: %d, height: %d, bpp: 8\n", static_cast<int>(width), static_cast<int>(height));
  const ImageTarget target = image_target(*bitmap);
  const uint8_t *src = data + kPixelPosition;
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x) image_put(target, x, y, palette[*src++]);
  return 1;
}

void LoadImageSCX(const char *name, ZVL_Bitmap *bitmap) {
  if (name == nullptr || bitmap == nullptr) return;
  size_t size = 0;
  uint8_t *buffer = image_readfile(name, &size, kTag, __LINE__);
  if (buffer == nullptr) return;
  ZVL_LoadSCXMemory(buffer, size, bitmap);
  _wrap_free_dbg(buffer, kTag, __LINE__);
}
