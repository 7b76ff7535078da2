// BMP reader: uncompressed Windows bitmaps with 1, 4, 8, 15, 16, 24 or 32 bits per pixel, and
// 16- and 32-bit bit-field bitmaps. Header fields are taken at their fixed positions; rows are
// stored bottom row first (positive height) or top row first (negative height), each padded to
// whole 32-bit words. The pixel rows the picture needs are checked against the file before the
// bitmap is created.
#include <bit>

#include "graphics/loadimage.h"
#include "graphics/loadimage_internal.h"
#include "runtime/coremem.h"
#include "runtime/debug.h"

namespace {

constexpr const char *kTag = "graphics/loadbmp";

// Position of the colour masks of a bit-field bitmap (right after a 40-byte info header, which
// is also where the larger headers keep them).
constexpr size_t kMaskPosition = 54;

// One colour channel given by a bit mask of the file.
struct BmpChannel {
  uint32_t mask = 0;
  int shift = 0;
  int bits = 0;
};

// 1 when mask is a non-empty run of consecutive bits.
int bmp_channel(uint32_t mask, BmpChannel *out) {
  if (mask == 0) return 0;
  const int shift = std::countr_zero(mask);
  const int bits = std::popcount(mask);
  if (std::countr_one(mask >> shift) != bits) return 0;
  *out = BmpChannel{mask, shift, bits};
  return 1;
}

// The channel's value widened to 8 bits by shifting, the low bits left 0 (a 5-bit 31 gives 248),
// or narrowed to its top 8 bits.
inline uint32_t bmp_expand(uint32_t v, const BmpChannel &ch) {
  const uint32_t c = (v & ch.mask) >> ch.shift;
  return ch.bits >= 8 ? c >> (ch.bits - 8) : c << (8 - ch.bits);
}

struct BmpMasks {
  int valid = 0;  // the file's red, green and blue masks are used
  BmpChannel red, green, blue, alpha;
  int has_alpha = 0;
};

// Reads the masks of a 16- or 32-bit bit-field bitmap when the header area holds three usable
// ones: consecutive bits each, inside the pixel, not overlapping. Otherwise the fixed layouts
// apply (4-4-4 for 16 bits; alpha, blue, green, red bytes for 32 bits).
BmpMasks bmp_masks(const uint8_t *data, size_t size, uint32_t offset, uint32_t headersize, int bpp) {
  BmpMasks m;
  if (offset < kMaskPosition + 12 || size < kMaskPosition + 12) return m;
  const uint32_t r = image_le32(data + kMaskPosition);
  const uint32_t g = image_le32(data + kMaskPosition + 4);
  const uint32_t b = image_le32(data + kMaskPosition + 8);
  const uint32_t limit = bpp == 16 ? 0xFFFFu : 0xFFFFFFFFu;
  if ((r | g | b) > limit || (r & g) || (r & b) || (g & b)) return m;
  if (!bmp_channel(r, &m.red) || !bmp_channel(g, &m.green) || !bmp_channel(b, &m.blue)) return m;
  m.valid = 1;
  if (bpp != 32) return m;
  // Alpha: the header's own alpha mask when it has one (0 there means opaque); without one, the
  // bits no colour mask covers.
  uint32_t a;
  if (headersize >= 56 && offset >= kMaskPosition + 16 && size >= kMaskPosition + 16) {
    a = image_le32(data + kMaskPosition + 12);
  } else {
    a = ~(r | g | b);
  }
  if ((a & (r | g | b)) == 0 && bmp_channel(a, &m.alpha)) m.has_alpha = 1;
  return m;
}

inline uint32_t bmp_colour555(uint32_t v) {
  return 0xFF000000u | ((v >> 10) & 31u) << 19 | ((v >> 5) & 31u) << 11 | (v & 31u) << 3;
}

// Where the colour table starts: after the info header when its size is one of the known ones,
// else at the classic position 54.
size_t bmp_palette_position(uint32_t headersize) {
  switch (headersize) {
    case 40:
    case 52:
    case 56:
    case 108:
    case 124: return 14 + headersize;
    default: return 54;
  }
}

}  // namespace

int ZVL_LoadBMPMemory(const uint8_t *data, size_t size, ZVL_Bitmap *bitmap, int verbose) {
  (void)verbose;  // the reader has no informational lines
  if (bitmap == nullptr) return 0;
  if (data == nullptr || size < 50)
    return image_refuse(bitmap, "BMP refused: file too short for its header\n");

  const uint32_t offset = image_le32(data + 10);
  const uint32_t headersize = image_le32(data + 14);
  const int64_t width = static_cast<int32_t>(image_le32(data + 18));
  const int64_t rawheight = static_cast<int32_t>(image_le32(data + 22));
  const int bpp = static_cast<int>(image_le16(data + 28));
  const uint32_t compression = image_le16(data + 30);
  const uint32_t colours = image_le32(data + 46);
  const bool topdown = rawheight < 0;
  const int64_t height = topdown ? -rawheight : rawheight;

  if (width < 1 || height < 1 || width > ZVL_IMAGE_MAXSIDE || height > ZVL_IMAGE_MAXSIDE)
    return image_refuse(bitmap, "BMP refused: picture size %lldx%lld out of range\n",
                        static_cast<long long>(width), static_cast<long long>(rawheight));
  if (compression == 1 || compression == 2 || compression == 4 || compression == 5)
    return image_refuse(bitmap, "BMP refused: compressed pixel data (kind %d) not supported\n",
                        static_cast<int>(compression));
  switch (bpp) {
    case 1: case 4: case 8: case 15: case 16: case 24: case 32: break;
    default: return image_refuse(bitmap, "BMP refused: %d bits per pixel not supported\n", bpp);
  }

  // 15-bit pixels are stored in two bytes, so rows are measured as 16 bits per pixel.
  const uint64_t storedbits = bpp == 15 ? 16 : static_cast<uint64_t>(bpp);
  const uint64_t rowlength = ((static_cast<uint64_t>(width) * storedbits + 31) >> 3) & ~uint64_t{3};
  const uint64_t rowbytes = (static_cast<uint64_t>(width) * storedbits + 7) >> 3;
  // The last row needs only its pixel bytes, not its padding.
  const uint64_t needed = offset + rowlength * static_cast<uint64_t>(height - 1) + rowbytes;
  if (needed > size)
    return image_refuse(bitmap, "BMP refused: pixel data ends before the picture does\n");

  // Colour table: blue, green, red, reserved per entry. Entries the file does not hold, and
  // those past the colours used, stay 0.
  uint32_t palette[256] = {};
  if (bpp == 4 || bpp == 8) {
    uint64_t count = colours == 0 ? (uint64_t{1} << bpp) : colours;
    if (count > 256) count = 256;
    ImageCursor cursor = image_cursor(data, size);
    image_seek(cursor, bmp_palette_position(headersize));
    for (uint64_t i = 0; i < count && image_has(cursor, 4); ++i) {
      const uint32_t blue = image_u8(cursor), green = image_u8(cursor), red = image_u8(cursor);
      image_u8(cursor);
      palette[i] = 0xFF000000u | red << 16 | green << 8 | blue;
    }
  }
  const bool bitfields = compression == 3;
  const BmpMasks masks = (bitfields && (bpp == 16 || bpp == 32))
                             ? bmp_masks(data, size, offset, headersize, bpp)
                             : BmpMasks{};

  const int32_t w = static_cast<int32_t>(width);
  const int32_t h = static_cast<int32_t>(height);
  if (!image_create(bitmap, w, h)) return 0;
  const ImageTarget target = image_target(*bitmap);

  for (int32_t i = 0; i < h; ++i) {
    const int32_t y = topdown ? i : h - 1 - i;
    const uint8_t *p = data + offset + rowlength * static_cast<uint64_t>(i);
    for (int32_t x = 0; x < w; ++x) {
      uint32_t colour;
      switch (bpp) {
        case 1:
          // A set bit is black and a clear bit white, whatever the colour table says.
          colour = ((p[x >> 3] >> (7 - (x & 7))) & 1) ? 0x00000000u : 0xFFFFFFFFu;
          break;
        case 4: colour = palette[(x & 1) ? (p[x >> 1] & 15) : (p[x >> 1] >> 4)]; break;
        case 8: colour = palette[p[x]]; break;
        case 15:
        case 16: {
          const uint32_t v = image_le16(p + 2 * x);
          if (bpp == 16 && bitfields) {
            if (masks.valid) {
              colour = 0xFF000000u | bmp_expand(v, masks.red) << 16 |
                       bmp_expand(v, masks.green) << 8 | bmp_expand(v, masks.blue);
            } else {
              colour = 0xFF000000u | ((v >> 8) & 15u) << 20 | ((v >> 4) & 15u) << 12 | (v & 15u) << 4;
            }
          } else {
            colour = bmp_colour555(v);
          }
          break;
        }
        case 24: {
          const uint8_t *q = p + 3 * x;
          colour = 0xFF000000u | static_cast<uint32_t>(q[2]) << 16 | static_cast<uint32_t>(q[1]) << 8 | q[0];
          break;
        }
        default: {  // 32
          const uint8_t *q = p + 4 * x;
          if (!bitfields) {
            colour = image_le32(q);  // blue, green, red, alpha
          } else if (masks.valid) {
            const uint32_t v = image_le32(q);
            const uint32_t alpha = masks.has_alpha ? bmp_expand(v, masks.alpha) : 0xFFu;
            colour = alpha << 24 | bmp_expand(v, masks.red) << 16 | bmp_expand(v, masks.green) << 8 |
                     bmp_expand(v, masks.blue);
          } else {
            colour = static_cast<uint32_t>(q[0]) << 24 | static_cast<uint32_t>(q[3]) << 16 |
                     static_cast<uint32_t>(q[2]) << 8 | q[1];
          }
          break;
        }
      }
      image_put(target, x, y, colour);
    }
  }
  return 1;
}

void LoadImageBMP(const char *name, ZVL_Bitmap *bitmap) {
  if (name == nullptr || bitmap == nullptr) return;
  size_t size = 0;
  uint8_t *buffer = image_readfile(name, &size, kTag, __LINE__);
  if (buffer == nullptr) return;
  ZVL_LoadBMPMemory(buffer, size, bitmap);
  _wrap_free_dbg(buffer, kTag, __LINE__);
}
