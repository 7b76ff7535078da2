// Sprites: cutting from bitmaps with the transparent key colour (plain, darkened, tinted), the
// sprite records' storage, and drawing with clipping (plain, mirrored, blended, scaled, zoomed,
// stereo). Each pixel is converted once when the sprite is cut, so drawing needs only the
// blitters' one-comparison opacity test per pixel.
//
// The cutters take four bytes per pixel in both depths (16-bit sprites use the first half);
// sprites made empty use two or four by the depth.
#include "graphics/sprite.h"

#include <algorithm>
#include <cstring>

#include "graphics/blitters.h"
#include "graphics/draw.h"
#include "graphics/loadimage.h"
#include "runtime/coremem.h"
#include "runtime/debug.h"

namespace {

// Source tag of this unit's allocations and assertions.
constexpr const char *kTag = "graphics/sprite";

// 16.16 scaling steps: a wider or taller sprite would overflow (width << 16).
constexpr int32_t kMaxScaledSprite = 32767;

bool is16bit() { return (ZVL_video.flags & ZVL_VIDEO_16BIT) != 0; }

#define ZVL_ASSERT_SPRITE(sprite) \
  ((sprite).data != nullptr ? (void)0 : _dbg_assert(kTag, __LINE__, "src.data"))

enum class Cutter { Plain, Dark, Color };

// Each channel of c times the same channel of the colour, / 256.
uint32_t tint(uint32_t c, uint32_t colour) {
  const uint32_t r = (((c >> 16) & 0xFF) * ((colour >> 16) & 0xFF)) >> 8;
  const uint32_t g = (((c >> 8) & 0xFF) * ((colour >> 8) & 0xFF)) >> 8;
  const uint32_t b = ((c & 0xFF) * (colour & 0xFF)) >> 8;
  return (r << 16) | (g << 8) | b;
}

// A 16-bit sprite pixel for an opaque colour: black would read as transparent, so it becomes 1.
uint16_t opaque16(uint32_t colour) {
  const uint16_t p = CoreBlit_color24to16(colour);
  return p != 0 ? p : 1;
}

// Bytes of a w x h sprite at the given bytes per pixel, or -1 for a size that cannot be held. An
// empty sprite still gets one pixel's worth, so that it always has storage.
int64_t sprite_bytes(int32_t w, int32_t h, int32_t perpixel) {
  if (w < 0 || h < 0) return -1;
  const int64_t bytes = int64_t{w} * h * perpixel;
  if (bytes > INT32_MAX) return -1;
  return std::max<int64_t>(bytes, perpixel);
}

// Storage for a w x h sprite; on a refused size the record is left empty.
bool take_storage(int32_t w, int32_t h, int32_t perpixel, ZVL_Sprite *out, int64_t *bytes) {
  *out = ZVL_Sprite{};
  *bytes = sprite_bytes(w, h, perpixel);
  if (*bytes < 0) {
    _dbg_printf("sprite size %dx%d refused\n", w, h);
    return false;
  }
  out->data = _wrap_malloc_dbg(static_cast<size_t>(*bytes), kTag, __LINE__);
  if (out->data == nullptr) return false;
  out->width = w;
  out->height = h;
  return true;
}

void cut(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour, const ZVL_Bitmap &src,
         ZVL_Sprite *out, Cutter kind) {
  if (out == nullptr) return;
  int64_t bytes = 0;
  if (!take_storage(w, h, 4, out, &bytes)) return;
  const bool inside = src.data != nullptr && x >= 0 && y >= 0 &&
                      int64_t{x} + w <= src.width && int64_t{y} + h <= src.height;
  if (!inside) {
    // Nothing to cut from: the sprite is wholly transparent rather than left as allocated.
    std::memset(out->data, 0, static_cast<size_t>(bytes));
    return;
  }
  const bool sixteen = is16bit();
  auto *d16 = static_cast<uint16_t *>(out->data);
  auto *d32 = static_cast<uint32_t *>(out->data);
  int64_t k = 0;
  for (int32_t row = 0; row < h; ++row) {
    const int64_t base = int64_t{y + row} * src.width + x;
    for (int32_t col = 0; col < w; ++col, ++k) {
      uint32_t c;
      if (sixteen) {
        c = CoreBlit_color16to24(static_cast<const uint16_t *>(src.data)[base + col]);
      } else {
        c = static_cast<const uint32_t *>(src.data)[base + col];
      }
      if (ZVL_CheckSpriteTransparency(c)) {
        if (sixteen) {
          d16[k] = 0;
        } else {
          d32[k] = 0;
        }
        continue;
      }
      // 32-bit: subtracting 1 from the top byte makes an image pixel with top byte 0 opaque
      // (0xFF); one with 0xFF keeps a non-zero top byte (0xFE).
      switch (kind) {
        case Cutter::Plain:
          if (sixteen) {
            d16[k] = opaque16(c);
          } else {
            d32[k] = c - 0x01000000u;
          }
          break;
        case Cutter::Dark:
          if (sixteen) {
            d16[k] = opaque16((c & 0xFEFEFEFEu) >> 1);
          } else {
            d32[k] = ((c & 0xFEFEFEFEu) >> 1) - 0x01000000u;
          }
          break;
        case Cutter::Color:
          if (sixteen) {
            d16[k] = opaque16(tint(c, colour));
          } else {
            d32[k] = tint(c, colour) | 0xFF000000u;
          }
          break;
      }
    }
  }
}

// The blitters of one depth under one set of names.
template <typename P>
struct SpriteBlit;

template <>
struct SpriteBlit<uint16_t> {
  static constexpr auto transp = CoreBlit_BlitTransp16;
  static constexpr auto mix = CoreBlit_BlitTranspMix16;
  static constexpr auto add = CoreBlit_BlitTranspAdd16;
  static constexpr auto mul = CoreBlit_BlitTranspMul16;
  static constexpr auto qmix = CoreBlit_BlitTranspQMix16;
  static constexpr auto q3mix = CoreBlit_BlitTranspQ3Mix16;
  static bool opaque(uint16_t p) { return p != 0; }
};

template <>
struct SpriteBlit<uint32_t> {
  static constexpr auto transp = CoreBlit_BlitTransp32;
  static constexpr auto mix = CoreBlit_BlitTranspMix32;
  static constexpr auto add = CoreBlit_BlitTranspAdd32;
  static constexpr auto mul = CoreBlit_BlitTranspMul32;
  static constexpr auto qmix = CoreBlit_BlitTranspQMix32;
  static constexpr auto q3mix = CoreBlit_BlitTranspQ3Mix32;
  static bool opaque(uint32_t p) { return p > 0x00FFFFFFu; }
};

template <typename P>
P *row_at(const ZVL_Bitmap &b, int32_t x, int32_t y) {
  return static_cast<P *>(b.data) + int64_t{y} * b.width + x;
}

template <typename P>
const P *sprite_row(const ZVL_Sprite &s, int32_t x, int32_t y) {
  return static_cast<const P *>(s.data) + int64_t{y} * s.width + x;
}

template <typename P>
void draw_plain(int32_t x, int32_t y, const ZVL_Sprite &s, const ZVL_Bitmap &dst, int mode) {
  ZVL_Clip c;
  if (!ZVL_ClipRect(x, y, s.width, s.height, dst.width, dst.height, &c)) return;
  P *d = row_at<P>(dst, c.dstx, c.dsty);
  const P *src = sprite_row<P>(s, c.srcx, c.srcy);
  for (int32_t row = 0; row < c.rows; ++row) {
    switch (mode) {
      case 0: SpriteBlit<P>::transp(d, src, c.cols); break;
      case 1: SpriteBlit<P>::mix(d, d, src, c.cols); break;
      case 2: SpriteBlit<P>::add(d, d, src, c.cols); break;
      case 3: SpriteBlit<P>::mul(d, d, src, c.cols); break;
      case 4: SpriteBlit<P>::qmix(d, d, src, c.cols); break;
      case 5: SpriteBlit<P>::q3mix(d, d, src, c.cols); break;
      default: return;
    }
    d += dst.width;
    src += s.width;
  }
}

template <typename P>
void draw_mirrored(int32_t x, int32_t y, const ZVL_Sprite &s, const ZVL_Bitmap &dst) {
  ZVL_Clip c;
  if (!ZVL_ClipRect(x, y, s.width, s.height, dst.width, dst.height, &c)) return;
  P *d = row_at<P>(dst, c.dstx, c.dsty);
  // Destination column j from the placed left edge shows sprite column width - 1 - j.
  const P *src = sprite_row<P>(s, s.width - 1 - c.srcx, c.srcy);
  for (int32_t row = 0; row < c.rows; ++row) {
    for (int32_t k = 0; k < c.cols; ++k) {
      const P p = src[-k];
      if (SpriteBlit<P>::opaque(p)) d[k] = p;
    }
    d += dst.width;
    src += s.width;
  }
}

template <typename P>
void draw_scaled(int32_t x, int32_t y, int32_t w, int32_t h, const ZVL_Sprite &s,
                 const ZVL_Bitmap &dst) {
  ZVL_Clip c;
  if (!ZVL_ClipRect(x, y, w, h, dst.width, dst.height, &c)) return;
  const int32_t xstep = (s.width << 16) / w;
  const int32_t ystep = (s.height << 16) / h;
  // After clipping -x < w and -y < h, so the start positions stay below width << 16.
  int32_t ypos = y < 0 ? -y * ystep : 0;
  const int32_t xstart = x < 0 ? -x * xstep : 0;
  P *d = row_at<P>(dst, c.dstx, c.dsty);
  for (int32_t row = 0; row < c.rows; ++row) {
    const P *src = sprite_row<P>(s, 0, ypos >> 16);
    if constexpr (sizeof(P) == 4) {
      CoreBlit_BlitTranspStretch32(d, src, c.cols, xstart, xstep);
    } else {
      int32_t xpos = xstart;
      for (int32_t k = 0; k < c.cols; ++k) {
        const P p = src[xpos >> 16];
        if (p != 0) d[k] = p;
        xpos += xstep;
      }
    }
    ypos += ystep;
    d += dst.width;
  }
}

int32_t clamp32(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

}  // namespace

int ZVL_CheckSpriteTransparency(uint32_t colour) {
  const uint32_t r = (colour >> 16) & 0xFF, g = (colour >> 8) & 0xFF, b = colour & 0xFF;
  return (r > 240 && g < 16 && b > 240) ? 1 : 0;
}

int ZVL_CheckSpriteCollision(int32_t x1, int32_t y1, int32_t w1, int32_t h1, int32_t x2,
                             int32_t y2, int32_t w2, int32_t h2) {
  const int64_t ax = x1, ay = y1, bx = x2, by = y2;
  return (bx - w1 < ax && by - h1 < ay && ax < bx + w2 && ay < by + h2) ? 1 : 0;
}

void ZVL_GetSprite(int32_t x, int32_t y, int32_t w, int32_t h, ZVL_Bitmap src, ZVL_Sprite *out) {
  cut(x, y, w, h, 0, src, out, Cutter::Plain);
}

void ZVL_GetDarkSprite(int32_t x, int32_t y, int32_t w, int32_t h, ZVL_Bitmap src,
                       ZVL_Sprite *out) {
  cut(x, y, w, h, 0, src, out, Cutter::Dark);
}

void ZVL_GetColorSprite(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour,
                        ZVL_Bitmap src, ZVL_Sprite *out) {
  cut(x, y, w, h, colour, src, out, Cutter::Color);
}

void ZVL_LoadSprite(const char *name, ZVL_Sprite *out) {
  if (out == nullptr) return;
  ZVL_Bitmap image;
  ZVL_LoadBitmap(name, &image);
  if (image.data == nullptr) {
    // The loader has reported the failure; the sprite counts as having no data.
    *out = ZVL_Sprite{};
    return;
  }
  ZVL_GetSprite(0, 0, image.width, image.height, image, out);
  ZVL_DeleteBitmap(&image);
}

void ZVL_CreateSprite(int32_t w, int32_t h, ZVL_Sprite *out) {
  if (out == nullptr) return;
  int64_t bytes = 0;
  if (!take_storage(w, h, is16bit() ? 2 : 4, out, &bytes)) return;
  std::memset(out->data, 0, static_cast<size_t>(bytes));
}

void ZVL_ClearSprite(ZVL_Sprite sprite) {
  if (sprite.data == nullptr || sprite.width <= 0 || sprite.height <= 0) return;
  std::memset(sprite.data, 0,
              static_cast<size_t>(sprite.width) * static_cast<size_t>(sprite.height) *
                  (is16bit() ? 2 : 4));
}

void CreateMaskedSprite(ZVL_Sprite src, ZVL_Sprite *out, uint32_t colour) {
  if (out == nullptr) return;
  const bool sixteen = is16bit();
  int64_t bytes = 0;
  if (!take_storage(src.width, src.height, sixteen ? 2 : 4, out, &bytes)) return;
  if (src.data == nullptr) {
    std::memset(out->data, 0, static_cast<size_t>(bytes));
    return;
  }
  const int64_t n = int64_t{src.width} * src.height;
  if (sixteen) {
    const uint16_t mask = CoreBlit_color24to16(colour);
    const auto *s = static_cast<const uint16_t *>(src.data);
    auto *d = static_cast<uint16_t *>(out->data);
    for (int64_t i = 0; i < n; ++i) d[i] = static_cast<uint16_t>(s[i] & mask);
  } else {
    const auto *s = static_cast<const uint32_t *>(src.data);
    auto *d = static_cast<uint32_t *>(out->data);
    for (int64_t i = 0; i < n; ++i) d[i] = s[i] & colour;
  }
}

ZVL_Bitmap ZVL_GetBitmapFromSprite(ZVL_Sprite sprite) {
  ZVL_Bitmap b;
  b.width = sprite.width;
  b.height = sprite.height;
  b.numpixels = clamp32(int64_t{sprite.width} * sprite.height);
  b.size = clamp32(int64_t{b.numpixels} * (is16bit() ? 2 : 4));
  b.data = sprite.data;
  return b;
}

void ZVL_DeleteSprite(ZVL_Sprite *sprite) {
  if (sprite == nullptr || sprite->data == nullptr) return;
  _wrap_free_dbg(sprite->data, kTag, __LINE__);
  sprite->data = nullptr;
}

void ZVL_DrawSprite(int32_t x, int32_t y, ZVL_Sprite sprite, ZVL_Bitmap dst) {
  ZVL_ASSERT_SPRITE(sprite);
  if (dst.data == nullptr) return;
  if (is16bit()) {
    draw_plain<uint16_t>(x, y, sprite, dst, 0);
  } else {
    draw_plain<uint32_t>(x, y, sprite, dst, 0);
  }
}

void ZVL_DrawMirroredSprite(int32_t x, int32_t y, ZVL_Sprite sprite, ZVL_Bitmap dst) {
  ZVL_ASSERT_SPRITE(sprite);
  if (dst.data == nullptr) return;
  if (is16bit()) {
    draw_mirrored<uint16_t>(x, y, sprite, dst);
  } else {
    draw_mirrored<uint32_t>(x, y, sprite, dst);
  }
}

void ZVL_DrawBlendSprite(int32_t x, int32_t y, ZVL_Sprite sprite, ZVL_Bitmap dst, uint8_t mode) {
  ZVL_ASSERT_SPRITE(sprite);
  if (dst.data == nullptr || mode > 5) return;
  if (is16bit()) {
    draw_plain<uint16_t>(x, y, sprite, dst, mode);
  } else {
    draw_plain<uint32_t>(x, y, sprite, dst, mode);
  }
}

void ZVL_DrawScaledSprite(int32_t x, int32_t y, int32_t w, int32_t h, ZVL_Sprite sprite,
                          ZVL_Bitmap dst) {
  if (sprite.data == nullptr || dst.data == nullptr) return;
  if (w <= 0) w = 1;
  if (h <= 0) h = 1;
  if (sprite.width <= 0 || sprite.height <= 0) return;
  if (sprite.width > kMaxScaledSprite || sprite.height > kMaxScaledSprite) return;
  if (is16bit()) {
    draw_scaled<uint16_t>(x, y, w, h, sprite, dst);
  } else {
    draw_scaled<uint32_t>(x, y, w, h, sprite, dst);
  }
}

void ZVL_DrawZoomedSprite(int32_t x, int32_t y, int32_t zoom, ZVL_Sprite sprite, ZVL_Bitmap dst) {
  ZVL_DrawScaledSprite(x, y, clamp32(int64_t{zoom} * sprite.width / 100),
                       clamp32(int64_t{zoom} * sprite.height / 100), sprite, dst);
}

void ZVL_DrawSprite3D(int32_t x, int32_t y, int32_t z, ZVL_Sprite sprite, ZVL_Bitmap left,
                      ZVL_Bitmap right) {
  const int64_t shift = (int64_t{z} - 100) >> 4;
  const int32_t zoom = clamp32(int64_t{z} + 100);
  ZVL_DrawZoomedSprite(clamp32(x - shift), y, zoom, sprite, left);
  ZVL_DrawZoomedSprite(clamp32(x + shift), y, zoom, sprite, right);
}
