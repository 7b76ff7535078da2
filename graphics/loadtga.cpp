// TGA reader: colour-mapped, true-colour and grey pictures, uncompressed or run-length encoded,
// with 8, 15, 16, 24 or 32 bits per pixel, placed by the first-pixel corner of the descriptor.
// Every size and packet is checked against the bytes the file holds before the bitmap is
// created, so the decoding loops run over data known to be there. The loops are specialised by
// pixel kind and by the library's pixel depth, the depth being chosen once per picture.
#include <algorithm>

#include "graphics/loadimage.h"
#include "graphics/loadimage_internal.h"
#include "runtime/coremem.h"
#include "runtime/debug.h"

namespace {

constexpr const char *kTag = "graphics/loadtga";

// How a stored pixel becomes a colour.
enum class TgaKind { kPalette8, kGrey8, kDirect16, kDirect24, kDirect32 };

struct TgaHeader {
  uint32_t idlength;
  uint32_t colormaptype;
  uint32_t imagetype;
  uint32_t colormapfirst;
  uint32_t colormaplength;
  uint32_t colormapbits;
  int32_t width;
  int32_t height;
  uint32_t depth;
  uint32_t descriptor;
};

// 5-5-5 value (top bit ignored) to a colour; the channel bits land at the top of each byte.
inline uint32_t tga_colour16(uint32_t v) {
  return 0xFF000000u | ((v >> 10) & 31u) << 19 | ((v >> 5) & 31u) << 11 | (v & 31u) << 3;
}

template <TgaKind K>
inline uint32_t tga_decode(const uint8_t *p, const uint32_t *palette) {
  if constexpr (K == TgaKind::kPalette8) {
    return palette[p[0]];
  } else if constexpr (K == TgaKind::kGrey8) {
    return 0xFF000000u | p[0] * 0x010101u;
  } else if constexpr (K == TgaKind::kDirect16) {
    return tga_colour16(image_le16(p));
  } else if constexpr (K == TgaKind::kDirect24) {
    return 0xFF000000u | static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[0];
  } else {
    return static_cast<uint32_t>(p[3]) << 24 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[1]) << 8 | p[0];
  }
}

template <TgaKind K>
constexpr int kBytes = K == TgaKind::kDirect16   ? 2
                       : K == TgaKind::kDirect24 ? 3
                       : K == TgaKind::kDirect32 ? 4
                                                 : 1;

template <typename Pixel>
inline Pixel tga_store(uint32_t colour) {
  if constexpr (sizeof(Pixel) == 2) {
    return CoreBlit_color24to16(colour);
  } else {
    return colour;
  }
}

// Walks the picture in file order (column c, row r) and hands out the bitmap pixel each file
// position lands on, following the first-pixel corner.
template <typename Pixel>
struct TgaPlacer {
  Pixel *base;
  int32_t width;
  int32_t height;
  bool right_to_left;  // first pixel at the right
  bool top_down;       // first row at the top

  Pixel *row(int32_t r) const {
    const int32_t y = top_down ? r : height - 1 - r;
    Pixel *start = base + static_cast<size_t>(y) * static_cast<size_t>(width);
    return right_to_left ? start + (width - 1) : start;
  }
  int step() const { return right_to_left ? -1 : 1; }
};

template <TgaKind K, typename Pixel>
void tga_decode_plain(const TgaPlacer<Pixel> &place, const uint8_t *src, const uint32_t *palette) {
  constexpr int B = kBytes<K>;
  const int step = place.step();
  for (int32_t r = 0; r < place.height; ++r) {
    Pixel *dst = place.row(r);
    if (step > 0) {
      for (int32_t c = 0; c < place.width; ++c, src += B) dst[c] = tga_store<Pixel>(tga_decode<K>(src, palette));
    } else {
      for (int32_t c = 0; c < place.width; ++c, src += B) dst[-c] = tga_store<Pixel>(tga_decode<K>(src, palette));
    }
  }
}

// Run-length packets: a header byte, then one pixel repeated (top bit set) or h + 1 stored
// pixels. Packets run on across row ends; decoding stops after the packet that completes the
// picture, and pixels beyond the last row are dropped.
template <TgaKind K, typename Pixel>
void tga_decode_rle(const TgaPlacer<Pixel> &place, const uint8_t *src, const uint8_t *end,
                    const uint32_t *palette) {
  constexpr int B = kBytes<K>;
  const int step = place.step();
  const int64_t total = static_cast<int64_t>(place.width) * place.height;
  int64_t n = 0;
  int32_t c = 0;
  int32_t r = 0;
  Pixel *row = place.row(0);
  while (n < total && src < end) {
    const uint32_t h = *src++;
    int32_t count = static_cast<int32_t>(h & 0x7F) + 1;
    const bool run = (h & 0x80) != 0;
    const int64_t needed = run ? B : static_cast<int64_t>(count) * B;
    if (end - src < needed) break;  // cannot happen after the check in the loader
    n += count;
    Pixel value{};
    if (run) {
      value = tga_store<Pixel>(tga_decode<K>(src, palette));
      src += B;
    }
    while (count > 0 && r < place.height) {
      const int32_t k = std::min(count, place.width - c);
      Pixel *dst = row + static_cast<ptrdiff_t>(c) * step;
      if (run) {
        for (int32_t i = 0; i < k; ++i) dst[i * step] = value;
      } else {
        for (int32_t i = 0; i < k; ++i, src += B) dst[i * step] = tga_store<Pixel>(tga_decode<K>(src, palette));
      }
      c += k;
      count -= k;
      if (c == place.width) {
        c = 0;
        if (++r < place.height) row = place.row(r);
      }
    }
    if (!run) src += static_cast<ptrdiff_t>(count) * B;  // stored pixels beyond the last row
  }
}

template <TgaKind K, typename Pixel>
void tga_decode_picture(const TgaHeader &hd, Pixel *base, const uint8_t *src, const uint8_t *end,
                const uint32_t *palette) {
  const TgaPlacer<Pixel> place{base, hd.width, hd.height, (hd.descriptor & 0x10) != 0,
                               (hd.descriptor & 0x20) != 0};
  if (hd.imagetype > 7) {
    tga_decode_rle<K, Pixel>(place, src, end, palette);
  } else {
    tga_decode_plain<K, Pixel>(place, src, palette);
  }
}

template <typename Pixel>
void tga_decode_kind(TgaKind kind, const TgaHeader &hd, Pixel *base, const uint8_t *src,
                     const uint8_t *end, const uint32_t *palette) {
  switch (kind) {
    case TgaKind::kPalette8: tga_decode_picture<TgaKind::kPalette8>(hd, base, src, end, palette); break;
    case TgaKind::kGrey8: tga_decode_picture<TgaKind::kGrey8>(hd, base, src, end, palette); break;
    case TgaKind::kDirect16: tga_decode_picture<TgaKind::kDirect16>(hd, base, src, end, palette); break;
    case TgaKind::kDirect24: tga_decode_picture<TgaKind::kDirect24>(hd, base, src, end, palette); break;
    case TgaKind::kDirect32: tga_decode_picture<TgaKind::kDirect32>(hd, base, src, end, palette); break;
  }
}

// Walks the packet headers of a run-length picture without decoding: 1 when every packet up to
// the one that completes the picture lies inside the file.
int tga_rle_complete(ImageCursor cursor, int64_t total, uint32_t bytes) {
  int64_t n = 0;
  while (n < total) {
    if (!image_has(cursor, 1)) return 0;
    const uint32_t h = image_u8(cursor);
    const uint32_t count = (h & 0x7F) + 1;
    const uint64_t packet = (h & 0x80) ? bytes : static_cast<uint64_t>(count) * bytes;
    if (!image_has(cursor, packet)) return 0;
    image_skip(cursor, packet);
    n += count;
  }
  return 1;
}

}  // namespace

int ZVL_LoadTGAMemory(const uint8_t *data, size_t size, ZVL_Bitmap *bitmap, int verbose) {
  if (bitmap == nullptr) return 0;
  ImageCursor cursor = image_cursor(data, size);
  TgaHeader hd{};
  hd.idlength = image_u8(cursor);
  hd.colormaptype = image_u8(cursor);
  hd.imagetype = image_u8(cursor);
  hd.colormapfirst = image_u16(cursor);
  hd.colormaplength = image_u16(cursor);
  hd.colormapbits = image_u8(cursor);
  image_skip(cursor, 4);  // origin x, origin y: not used
  hd.width = static_cast<int32_t>(image_u16(cursor));
  hd.height = static_cast<int32_t>(image_u16(cursor));
  hd.depth = image_u8(cursor);
  hd.descriptor = image_u8(cursor);
  if (cursor.overrun) return image_refuse(bitmap, "TGA refused: file too short for its header\n");
  if (hd.width < 1 || hd.height < 1 || hd.width > ZVL_IMAGE_MAXSIDE || hd.height > ZVL_IMAGE_MAXSIDE)
    return image_refuse(bitmap, "TGA refused: picture size %dx%d out of range\n",
                        static_cast<int>(hd.width), static_cast<int>(hd.height));

  TgaKind kind;
  switch (hd.depth) {
    case 8: kind = (hd.imagetype == 3 || hd.imagetype == 11) ? TgaKind::kGrey8 : TgaKind::kPalette8; break;
    case 15:
    case 16: kind = TgaKind::kDirect16; break;
    case 24: kind = TgaKind::kDirect24; break;
    case 32: kind = TgaKind::kDirect32; break;
    default:
      return image_refuse(bitmap, "TGA refused: %d bits per pixel not supported\n",
                          static_cast<int>(hd.depth));
  }
  const uint32_t bytes = (hd.depth + 7) / 8;

  // Colour map: entry k goes to palette position first + k; entries beyond position 255 are
  // skipped, positions no entry covers stay 0. Entry sizes without a decoding (anything but 15,
  // 16, 24 and 32 bits) are skipped as well.
  uint32_t palette[256] = {};
  image_skip(cursor, hd.idlength);
  if (hd.colormaptype != 0 && hd.colormaplength > 0) {
    const uint32_t entrybytes = (hd.colormapbits + 7) / 8;
    if (!image_has(cursor, static_cast<uint64_t>(hd.colormaplength) * entrybytes))
      return image_refuse(bitmap, "TGA refused: colour map runs past the end of the file\n");
    for (uint32_t k = 0; k < hd.colormaplength; ++k) {
      const uint8_t *p = cursor.data + cursor.pos;
      const uint32_t position = hd.colormapfirst + k;
      if (position < 256) {
        switch (hd.colormapbits) {
          case 15:
          case 16: palette[position] = tga_colour16(image_le16(p)); break;
          case 24: palette[position] = tga_decode<TgaKind::kDirect24>(p, nullptr); break;
          case 32: palette[position] = tga_decode<TgaKind::kDirect32>(p, nullptr); break;
          default: break;
        }
      }
      image_skip(cursor, entrybytes);
    }
  }
  if (cursor.overrun) return image_refuse(bitmap, "TGA refused: file too short\n");

  const int64_t total = static_cast<int64_t>(hd.width) * hd.height;
  if (hd.imagetype > 7) {
    if (verbose) _dbg_printf("TGA is RLE packed.");
    if (!tga_rle_complete(cursor, total, bytes))
      return image_refuse(bitmap, "TGA refused: run-length data ends before the picture does\n");
  } else if (!image_has(cursor, static_cast<uint64_t>(total) * bytes)) {
    return image_refuse(bitmap, "TGA refused: pixel data ends before the picture does\n");
  }

  if (!image_create(bitmap, hd.width, hd.height)) return 0;
  const uint8_t *src = cursor.data + cursor.pos;
  const uint8_t *end = cursor.data + cursor.size;
  if (image_is16()) {
    tga_decode_kind(kind, hd, static_cast<uint16_t *>(bitmap->data), src, end, palette);
  } else {
    tga_decode_kind(kind, hd, static_cast<uint32_t *>(bitmap->data), src, end, palette);
  }
  return 1;
}

void LoadImageTGA(const char *name, ZVL_Bitmap *bitmap) {
  if (name == nullptr || bitmap == nullptr) return;
  size_t size = 0;
  uint8_t *buffer = image_readfile(name, &size, kTag, __LINE__);
  if (buffer == nullptr) return;
  ZVL_LoadTGAMemory(buffer, size, bitmap);
  _wrap_free_dbg(buffer, kTag, __LINE__);
}
