// PCX reader: run-length encoded pictures with 256 palette colours (one plane, palette in the
// last 768 bytes of the file) or 24-bit colour (three planes per row: red, green, blue).
// Positions in the file count in full width, so pictures of any file size decode. The run-length
// data is walked once without storing anything to make sure it covers the whole picture before
// the bitmap is created; decoding then fills one row at a time.
#include "graphics/loadimage.h"
#include "graphics/loadimage_internal.h"
#include "runtime/coremem.h"
#include "runtime/debug.h"

namespace {

constexpr const char *kTag = "graphics/loadpcx";
constexpr size_t kDataStart = 128;
constexpr size_t kPaletteBytes = 768;

// Follows the run-length data from the start of the pixel data, handing each value to put(value)
// in order (a repeat continues across line and plane ends), until `values` values have been
// delivered. Repeat bytes beyond the picture are dropped. Returns 1 when the file holds enough
// data for the whole picture.
template <typename Put>
int pcx_unpack(ImageCursor cursor, uint64_t values, Put put) {
  uint64_t done = 0;
  while (done < values) {
    if (!image_has(cursor, 1)) return 0;
    const uint32_t b = image_u8(cursor);
    uint64_t count = 1;
    uint32_t value = b;
    if ((b & 0xC0) == 0xC0) {
      if (!image_has(cursor, 1)) return 0;
      count = b & 0x3F;  // 0 writes nothing
      value = image_u8(cursor);
    }
    if (count > values - done) count = values - done;
    for (uint64_t i = 0; i < count; ++i) put(value);
    done += count;
  }
  return 1;
}

}  // namespace

int ZVL_LoadPCXMemory(const uint8_t *data, size_t size, ZVL_Bitmap *bitmap, int verbose) {
  if (bitmap == nullptr) return 0;
  if (data == nullptr || size < kDataStart)
    return image_refuse(bitmap, "PCX refused: file too short for its header\n");

  // Window end + 1, kept to 16 bits as the format holds it (65535 + 1 gives 0).
  const int32_t width = static_cast<int32_t>((image_le16(data + 8) + 1) & 0xFFFF);
  const int32_t height = static_cast<int32_t>((image_le16(data + 10) + 1) & 0xFFFF);
  const int planes = data[65] == 3 ? 3 : 1;
  const int depth = planes == 3 ? 24 : 8;
  if (width < 1 || height < 1 || width > ZVL_IMAGE_MAXSIDE || height > ZVL_IMAGE_MAXSIDE)
    return image_refuse(bitmap, "PCX refused: picture size %dx%d out of range\n",
                        static_cast<int>(width), static_cast<int>(height));
  if (depth == 8 && size < kDataStart + kPaletteBytes)
    return image_refuse(bitmap, "PCX refused: file too short for its palette\n");

  // Each scan line (each plane line of a 24-bit picture) holds `width` values, or the stored
  // bytes per line when the format has padded an odd width to an even count; padding values are
  // decoded and dropped.
  const uint32_t bytesperline = image_le16(data + 66);
  const int32_t line = ((width & 1) && bytesperline == static_cast<uint32_t>(width) + 1)
                           ? width + 1
                           : width;
  const uint64_t values = static_cast<uint64_t>(line) * planes * static_cast<uint64_t>(height);

  ImageCursor cursor = image_cursor(data, size);
  image_seek(cursor, kDataStart);
  if (!pcx_unpack(cursor, values, [](uint32_t) {}))
    return image_refuse(bitmap, "PCX refused: run-length data ends before the picture does\n");

  uint32_t palette[256] = {};
  if (depth == 8) {
    const uint8_t *p = data + size - kPaletteBytes;
    for (int i = 0; i < 256; ++i, p += 3)
      palette[i] = 0xFF000000u | static_cast<uint32_t>(p[0]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[2];
  }

  if (verbose)
    _dbg_printf("width: %d, height: %d, bpp: %d\n", static_cast<int>(width),
                static_cast<int>(height), depth);
  // One scan line of every plane; a repeat that runs on keeps filling it from the start.
  const size_t rowbytes = static_cast<size_t>(line) * planes;
  auto *row = static_cast<uint8_t *>(_wrap_malloc_dbg(rowbytes, kTag, __LINE__));
  if (row == nullptr) return image_refuse(bitmap, "PCX refused: no memory for a scan line\n");
  if (!image_create(bitmap, width, height)) {
    _wrap_free_dbg(row, kTag, __LINE__);
    return 0;
  }
  const ImageTarget target = image_target(*bitmap);

  size_t filled = 0;
  int32_t y = 0;
  pcx_unpack(cursor, values, [&](uint32_t value) {
    row[filled++] = static_cast<uint8_t>(value);
    if (filled < rowbytes) return;
    filled = 0;
    for (int32_t x = 0; x < width; ++x) {
      const uint32_t colour =
          planes == 3 ? 0xFF000000u | static_cast<uint32_t>(row[x]) << 16 |
                            static_cast<uint32_t>(row[line + x]) << 8 | row[2 * line + x]
                      : palette[row[x]];
      image_put(target, x, y, colour);
    }
    ++y;
  });
  _wrap_free_dbg(row, kTag, __LINE__);
  return 1;
}

void LoadImagePCX(const char *name, ZVL_Bitmap *bitmap) {
  if (name == nullptr || bitmap == nullptr) return;
  size_t size = 0;
  uint8_t *buffer = image_readfile(name, &size, kTag, __LINE__);
  if (buffer == nullptr) return;
  ZVL_LoadPCXMemory(buffer, size, bitmap);
  _wrap_free_dbg(buffer, kTag, __LINE__);
}
