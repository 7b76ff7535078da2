// Bitmap drawing: copy, blend, filter, nearest and bilinear scaling, zoom, the 2x scalers and the
// stereo picture. Every positioned operation clips once, outside its row loop, and then calls
// one span blitter per visible row, advancing the destination by its width and the source by its
// own width. The 16- and 32-bit workers are one template over the pixel type.
#include "graphics/draw.h"

#include <algorithm>
#include <cstring>

#include "graphics/blitters.h"
#include "runtime/debug.h"

ZVL_DrawState zvl_draw;

namespace {

// Source tag of this unit's assertions.
constexpr const char *kTag = "graphics/bitmap";

// Scaling positions are 16.16 fixed point: a source wider or taller than this would overflow
// the step (width << 16) and the positions.
constexpr int32_t kMaxScaledSource = 32767;

bool is16bit() { return (ZVL_video.flags & ZVL_VIDEO_16BIT) != 0; }

bool has_data(const ZVL_Bitmap &a, const ZVL_Bitmap &b) {
  if (a.data != nullptr && b.data != nullptr) return true;
  _dbg_printf("bitmap has no data\n");
  return false;
}

// The span blitters of one depth under one set of names, so that the workers below are written
// once.
template <typename P>
struct Blit;

template <>
struct Blit<uint16_t> {
  static constexpr auto copy = CoreBlit_BlitCopy16;
  static constexpr auto mix = CoreBlit_BlitMix16;
  static constexpr auto add = CoreBlit_BlitAdd16;
  static constexpr auto mul = CoreBlit_BlitMul16;
  static constexpr auto qmix = CoreBlit_BlitQMix16;
  static constexpr auto darken = CoreBlit_BlitDarken16;
  static constexpr auto brighten = CoreBlit_BlitBrighten16;
  static constexpr auto blur = CoreBlit_BlitBlur16;
  static constexpr auto antialias = CoreBlit_BlitAntiAlias16;
  static constexpr auto stretch = CoreBlit_BlitStretch16;
  static constexpr auto bilinear = CoreBlit_BlitBiLinearStretch16;
};

template <>
struct Blit<uint32_t> {
  static constexpr auto copy = CoreBlit_BlitCopy32;
  static constexpr auto mix = CoreBlit_BlitMix32;
  static constexpr auto add = CoreBlit_BlitAdd32;
  static constexpr auto mul = CoreBlit_BlitMul32;
  static constexpr auto qmix = CoreBlit_BlitQMix32;
  static constexpr auto darken = CoreBlit_BlitDarken32;
  static constexpr auto brighten = CoreBlit_BlitBrighten32;
  static constexpr auto blur = CoreBlit_BlitBlur32;
  static constexpr auto antialias = CoreBlit_BlitAntiAlias32;
  static constexpr auto stretch = CoreBlit_BlitStretch32;
  static constexpr auto bilinear = CoreBlit_BlitBiLinearStretch32;
};

// Pointers to the first drawn pixel of destination and source after clipping.
template <typename P>
struct Rows {
  P *dst;
  const P *src;
};

template <typename P>
Rows<P> first_row(const ZVL_Clip &c, const ZVL_Bitmap &src, const ZVL_Bitmap &dst) {
  P *d = static_cast<P *>(dst.data) + static_cast<int64_t>(c.dsty) * dst.width + c.dstx;
  const P *s = static_cast<const P *>(src.data) + static_cast<int64_t>(c.srcy) * src.width + c.srcx;
  return {d, s};
}

template <typename P>
void draw_copy(int32_t x, int32_t y, const ZVL_Bitmap &src, const ZVL_Bitmap &dst) {
  ZVL_Clip c;
  if (!ZVL_ClipRect(x, y, src.width, src.height, dst.width, dst.height, &c)) return;
  Rows<P> r = first_row<P>(c, src, dst);
  for (int32_t row = 0; row < c.rows; ++row) {
    Blit<P>::copy(r.dst, r.src, c.cols);
    r.dst += dst.width;
    r.src += src.width;
  }
}

template <typename P>
void draw_blend(int32_t x, int32_t y, const ZVL_Bitmap &src, const ZVL_Bitmap &dst, uint8_t mode) {
  ZVL_Clip c;
  if (!ZVL_ClipRect(x, y, src.width, src.height, dst.width, dst.height, &c)) return;
  Rows<P> r = first_row<P>(c, src, dst);
  for (int32_t row = 0; row < c.rows; ++row) {
    P *d = r.dst;
    const P *s = r.src;
    switch (mode) {
      case 1: Blit<P>::mix(d, d, s, c.cols); break;
      case 2: Blit<P>::add(d, d, s, c.cols); break;
      case 3: Blit<P>::mul(d, d, s, c.cols); break;
      case 4: Blit<P>::qmix(d, d, s, c.cols); break;
      case 5: Blit<P>::qmix(d, s, d, c.cols); break;
      case 6: Blit<P>::darken(d, s, c.cols); break;
      case 7: Blit<P>::brighten(d, s, c.cols); break;
      default: Blit<P>::copy(d, s, c.cols); break;
    }
    r.dst += dst.width;
    r.src += src.width;
  }
}

template <typename P>
void draw_filtered(int32_t x, int32_t y, const ZVL_Bitmap &src, const ZVL_Bitmap &dst,
                   uint8_t filter) {
  ZVL_Clip c;
  if (!ZVL_ClipRect(x, y, src.width, src.height, dst.width, dst.height, &c)) return;
  Rows<P> r = first_row<P>(c, src, dst);
  for (int32_t row = 0; row < c.rows; ++row) {
    // The vertical neighbours stay inside the source: its first row has no row above, its last
    // row none below.
    const int32_t sy = c.srcy + row;
    const int32_t up = sy == 0 ? 0 : -src.width;
    const int32_t down = sy == src.height - 1 ? 0 : src.width;
    if (filter == 2) {
      Blit<P>::blur(r.dst, r.src, up, down, c.cols);
    } else if (filter == 3) {
      Blit<P>::antialias(r.dst, r.src, up, down, c.cols);
    } else {
      Blit<P>::copy(r.dst, r.src, c.cols);
    }
    r.dst += dst.width;
    r.src += src.width;
  }
}

template <typename P>
void draw_scaled(int32_t x, int32_t y, int32_t w, int32_t h, const ZVL_Bitmap &src,
                 const ZVL_Bitmap &dst, int32_t filter) {
  if (w <= 0) w = 1;
  if (h <= 0) h = 1;
  if (src.width <= 0 || src.height <= 0) return;
  if (src.width > kMaxScaledSource || src.height > kMaxScaledSource) {
    _dbg_printf("bitmap too large to scale\n");
    return;
  }
  ZVL_Clip c;
  if (!ZVL_ClipRect(x, y, w, h, dst.width, dst.height, &c)) return;
  const int32_t xstep = (src.width << 16) / w;
  const int32_t ystep = (src.height << 16) / h;
  // -x < w and -y < h after clipping, so these stay below width << 16 and height << 16.
  int32_t ypos = y < 0 ? -y * ystep : 0;
  const int32_t xstart = x < 0 ? -x * xstep : 0;
  P *d = static_cast<P *>(dst.data) + static_cast<int64_t>(c.dsty) * dst.width + c.dstx;
  const P *srcdata = static_cast<const P *>(src.data);

  if (filter <= 0) {
    // Enlarging repeats source rows: a row that comes from the same source row as the one above
    // it is a copy of that row.
    int32_t previous = -1;
    for (int32_t row = 0; row < c.rows; ++row) {
      const int32_t sy = ypos >> 16;
      if (sy == previous) {
        std::memcpy(d, d - dst.width, static_cast<size_t>(c.cols) * sizeof(P));
      } else {
        Blit<P>::stretch(d, srcdata + static_cast<int64_t>(sy) * src.width, c.cols, xstart, xstep);
        previous = sy;
      }
      ypos += ystep;
      d += dst.width;
    }
    return;
  }

  // Bilinear. Samples in the source's last column have no right neighbour in their row: those
  // pixels (always at the end of the span, since positions only grow) are drawn from a 2 x 2
  // block that repeats the last column, so the blend uses the nearest pixel inside the row.
  const int64_t lastcol = static_cast<int64_t>(src.width - 1) << 16;
  int32_t inner = 0;  // leading pixels whose right neighbour lies inside the row
  if (lastcol > xstart) {
    inner = xstep == 0 ? c.cols
                       : static_cast<int32_t>(std::min<int64_t>(
                             c.cols, (lastcol - xstart + xstep - 1) / xstep));
  }
  const int32_t tailpos = static_cast<int32_t>(xstart + static_cast<int64_t>(inner) * xstep - lastcol);
  for (int32_t row = 0; row < c.rows; ++row) {
    const int32_t sy = ypos >> 16;
    const P *s = srcdata + static_cast<int64_t>(sy) * src.width;
    // The last visible row blends with itself; so does the source's last row, whose row below
    // lies outside the bitmap.
    const int32_t nextrow = (row == c.rows - 1 || sy >= src.height - 1) ? 0 : src.width;
    Blit<P>::bilinear(d, s, inner, nextrow, xstart, ypos, xstep);
    if (inner < c.cols) {
      const P edge = s[src.width - 1];
      const P below = s[src.width - 1 + nextrow];
      const P block[4] = {edge, edge, below, below};
      Blit<P>::bilinear(d + inner, block, c.cols - inner, 2, tailpos, ypos, xstep);
    }
    ypos += ystep;
    d += dst.width;
  }
}

// Channel masks of the stereo modes 0-3: which channels come from the left view; the rest come
// from the right view.
uint32_t left_channels16(int32_t mode) {
  const auto r = static_cast<uint32_t>(coreblit_redmask);
  const auto g = static_cast<uint32_t>(coreblit_greenmask);
  const auto b = static_cast<uint32_t>(coreblit_bluemask);
  switch (mode) {
    case 0: return g | b;
    case 1: return r | b;
    case 2: return r;
    default: return b;
  }
}

template <typename P>
void stereo_interlace(const ZVL_Bitmap &left, const ZVL_Bitmap &right, const ZVL_Bitmap &dst) {
  const bool odd_frame = (zvl_draw.ZVL_stereoframe & 1) != 0;
  P *d = static_cast<P *>(dst.data);
  const P *l = static_cast<const P *>(left.data);
  const P *r = static_cast<const P *>(right.data);
  for (int32_t row = 0; row < left.height; ++row) {
    const bool from_left = ((row & 1) != 0) != odd_frame;
    const int64_t at = static_cast<int64_t>(row) * left.width;
    Blit<P>::copy(d + at, (from_left ? l : r) + at, left.width);
  }
}

}  // namespace

int ZVL_ClipRect(int32_t x, int32_t y, int32_t w, int32_t h, int32_t dw, int32_t dh,
                 ZVL_Clip *clip) {
  // 64-bit so that a far-away position plus a large size cannot overflow.
  const int64_t x0 = x, y0 = y, x1 = x0 + w, y1 = y0 + h;
  if (!(-static_cast<int64_t>(h) < y0 && y0 < dh && -static_cast<int64_t>(w) < x0 && x0 < dw))
    return 0;
  const int64_t left = std::max<int64_t>(x0, 0), top = std::max<int64_t>(y0, 0);
  const int64_t cols = std::min<int64_t>(x1, dw) - left;
  const int64_t rows = std::min<int64_t>(y1, dh) - top;
  if (cols <= 0 || rows <= 0) return 0;
  clip->dstx = static_cast<int32_t>(left);
  clip->dsty = static_cast<int32_t>(top);
  clip->srcx = static_cast<int32_t>(std::max<int64_t>(-x0, 0));
  clip->srcy = static_cast<int32_t>(std::max<int64_t>(-y0, 0));
  clip->cols = static_cast<int32_t>(cols);
  clip->rows = static_cast<int32_t>(rows);
  return 1;
}

// ---- workers ----------------------------------------------------------------------------------

#define ZVL_ASSERT_SRC() \
  ((src.data != nullptr) ? (void)0 : _dbg_assert(kTag, __LINE__, "src.data"))

void DrawBitmap16(int32_t x, int32_t y, ZVL_Bitmap src, ZVL_Bitmap dst) {
  ZVL_ASSERT_SRC();
  if (dst.data != nullptr) draw_copy<uint16_t>(x, y, src, dst);
}

void DrawBitmap32(int32_t x, int32_t y, ZVL_Bitmap src, ZVL_Bitmap dst) {
  ZVL_ASSERT_SRC();
  if (dst.data != nullptr) draw_copy<uint32_t>(x, y, src, dst);
}

void DrawBlendBitmap16(int32_t x, int32_t y, ZVL_Bitmap src, ZVL_Bitmap dst, uint8_t mode) {
  ZVL_ASSERT_SRC();
  if (dst.data != nullptr) draw_blend<uint16_t>(x, y, src, dst, mode);
}

void DrawBlendBitmap32(int32_t x, int32_t y, ZVL_Bitmap src, ZVL_Bitmap dst, uint8_t mode) {
  ZVL_ASSERT_SRC();
  if (dst.data != nullptr) draw_blend<uint32_t>(x, y, src, dst, mode);
}

void DrawFilteredBitmap16(int32_t x, int32_t y, ZVL_Bitmap src, ZVL_Bitmap dst, uint8_t filter) {
  ZVL_ASSERT_SRC();
  if (dst.data != nullptr) draw_filtered<uint16_t>(x, y, src, dst, filter);
}

void DrawFilteredBitmap32(int32_t x, int32_t y, ZVL_Bitmap src, ZVL_Bitmap dst, uint8_t filter) {
  ZVL_ASSERT_SRC();
  if (dst.data != nullptr) draw_filtered<uint32_t>(x, y, src, dst, filter);
}

void DrawScaledBitmap16(int32_t x, int32_t y, int32_t w, int32_t h, ZVL_Bitmap src,
                        ZVL_Bitmap dst, int32_t filter) {
  if (src.data != nullptr && dst.data != nullptr) draw_scaled<uint16_t>(x, y, w, h, src, dst, filter);
}

void DrawScaledBitmap32(int32_t x, int32_t y, int32_t w, int32_t h, ZVL_Bitmap src,
                        ZVL_Bitmap dst, int32_t filter) {
  if (src.data != nullptr && dst.data != nullptr) draw_scaled<uint32_t>(x, y, w, h, src, dst, filter);
}

// ---- front operations -------------------------------------------------------------------------

void ZVL_DrawBitmap(int32_t x, int32_t y, ZVL_Bitmap src, ZVL_Bitmap dst) {
  if (!has_data(src, dst)) return;
  if (is16bit()) {
    DrawBitmap16(x, y, src, dst);
  } else {
    DrawBitmap32(x, y, src, dst);
  }
}

void ZVL_DrawBlendBitmap(int32_t x, int32_t y, ZVL_Bitmap src, ZVL_Bitmap dst, uint8_t mode) {
  if (!has_data(src, dst)) return;
  if (is16bit()) {
    DrawBlendBitmap16(x, y, src, dst, mode);
  } else {
    DrawBlendBitmap32(x, y, src, dst, mode);
  }
}

void ZVL_DrawFilteredBitmap(int32_t x, int32_t y, ZVL_Bitmap src, ZVL_Bitmap dst,
                            uint8_t filter) {
  if (!has_data(src, dst)) return;
  if (is16bit()) {
    DrawFilteredBitmap16(x, y, src, dst, filter);
  } else {
    DrawFilteredBitmap32(x, y, src, dst, filter);
  }
}

void ZVL_DrawAntiAliasedBitmap(int32_t x, int32_t y, ZVL_Bitmap src, ZVL_Bitmap dst) {
  ZVL_DrawFilteredBitmap(x, y, src, dst, 3);
}

void ZVL_DrawScaledBitmap(int32_t x, int32_t y, int32_t w, int32_t h, ZVL_Bitmap src,
                          ZVL_Bitmap dst, int32_t filter) {
  if (!has_data(src, dst)) return;
  if (is16bit()) {
    DrawScaledBitmap16(x, y, w, h, src, dst, filter);
  } else {
    DrawScaledBitmap32(x, y, w, h, src, dst, filter);
  }
}

void ZVL_DrawZoomedBitmap(int32_t x, int32_t y, int32_t zoom, ZVL_Bitmap src, ZVL_Bitmap dst) {
  // Widened so that a large zoom cannot overflow; results beyond 32 bits are held at the limit.
  const auto scaled = [zoom](int32_t size) {
    const int64_t v = static_cast<int64_t>(zoom) * size / 100;
    return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
  };
  ZVL_DrawScaledBitmap(x, y, scaled(src.width), scaled(src.height), src, dst, 0);
}

void ZVL_ScaleBitmap2x(ZVL_Bitmap src, ZVL_Bitmap dst, int32_t mode) {
  if (!has_data(src, dst)) return;
  if (!is16bit()) ZVL_ScaleBitmap2x32(src, dst, mode);
}

void ZVL_ScaleBitmap2x32(ZVL_Bitmap src, ZVL_Bitmap dst, int32_t mode) {
  if (src.data == nullptr || dst.data == nullptr) return;
  const int32_t W = src.width, H = src.height;
  // A target smaller than twice the source would be written past its end.
  if (W <= 0 || H <= 0 || dst.width < 2 * static_cast<int64_t>(W) ||
      dst.height < 2 * static_cast<int64_t>(H))
    return;
  const auto *s = static_cast<const uint32_t *>(src.data);
  auto *t = static_cast<uint32_t *>(dst.data);
  const int64_t pitch = dst.width;
  const auto S = [&](int32_t x, int32_t y) { return s[static_cast<int64_t>(y) * W + x]; };
  const auto T = [&](int32_t x, int32_t y) -> uint32_t & { return t[y * pitch + x]; };
  const auto block = [&](int32_t x, int32_t y, uint32_t tl, uint32_t tr, uint32_t bl,
                         uint32_t br) {
    T(x, y) = tl;
    T(x + 1, y) = tr;
    T(x, y + 1) = bl;
    T(x + 1, y + 1) = br;
  };
  const auto avg = [](uint32_t p, uint32_t q) {
    return ((p & 0xFEFEFEFEu) + (q & 0xFEFEFEFEu)) >> 1;
  };

  if (mode <= 1) {
    for (int32_t y = 0; y < H; ++y)
      for (int32_t x = 0; x < W; ++x) {
        const uint32_t p = S(x, y);
        block(2 * x, 2 * y, p, p, p, p);
      }
  } else if (mode == 2) {
    // Each block sits one target row lower than plain doubling: target row 0, the last target
    // row and the last two target columns are left as they were.
    for (int32_t y = 0; y + 1 < H; ++y)
      for (int32_t x = 0; x + 1 < W; ++x) {
        const uint32_t P = S(x, y), R = S(x + 1, y), B = S(x, y + 1), BR = S(x + 1, y + 1);
        block(2 * x, 2 * y + 1, P, avg(P, R), avg(P, B), avg(P, BR));
      }
  } else if (mode == 3 || mode == 4) {
    // Scale2x over the inner pixels; the two-pixel border of the target is left as it was.
    for (int32_t y = 0; y + 2 < H; ++y)
      for (int32_t x = 0; x + 2 < W; ++x) {
        const uint32_t E = S(x + 1, y + 1), B = S(x + 1, y), D = S(x, y + 1);
        const uint32_t F = S(x + 2, y + 1), Hb = S(x + 1, y + 2);
        if (mode == 4) {
          const uint32_t A = S(x, y), I = S(x + 2, y + 2);
          if ((E == I && F == Hb && E != F && Hb != I) || (E == A && D == B && E != D && A != B)) {
            if (((x ^ y) & 1) == 0) {
              block(2 * x + 2, 2 * y + 2, E, F, F, E);
            } else {
              block(2 * x + 2, 2 * y + 2, F, E, E, F);
            }
            continue;
          }
        }
        if (B != Hb && D != F) {
          block(2 * x + 2, 2 * y + 2, D == B ? D : E, B == F ? F : E, D == Hb ? Hb : E,
                Hb == F ? F : E);
        } else {
          block(2 * x + 2, 2 * y + 2, E, E, E, E);
        }
      }
  }
}

void ZVL_DrawBitmap3D(ZVL_Bitmap left, ZVL_Bitmap right, ZVL_Bitmap dst, int32_t mode) {
  const bool sixteen = is16bit();
  if ((mode >= 0 && mode <= 3) || mode == 5) {
    // These modes walk left's pixels through all three bitmaps: each must have storage and hold
    // at least that many pixels.
    if (left.data == nullptr || right.data == nullptr || dst.data == nullptr) {
      _dbg_printf("bitmap has no data\n");
    } else if (left.width >= 0 && left.height >= 0 && right.numpixels >= left.numpixels &&
               dst.numpixels >= left.numpixels &&
               static_cast<int64_t>(left.width) * left.height <= left.numpixels) {
      const int32_t n = left.width * left.height;
      if (mode == 5) {
        if (sixteen) {
          stereo_interlace<uint16_t>(left, right, dst);
        } else {
          stereo_interlace<uint32_t>(left, right, dst);
        }
      } else if (sixteen) {
        // 16-bit pixels take the same channels by the channel layout.
        const uint32_t lm = left_channels16(mode);
        auto *d = static_cast<uint16_t *>(dst.data);
        const auto *l = static_cast<const uint16_t *>(left.data);
        const auto *r = static_cast<const uint16_t *>(right.data);
        for (int32_t i = 0; i < n; ++i) d[i] = static_cast<uint16_t>((l[i] & lm) | (r[i] & ~lm));
      } else {
        static constexpr uint32_t kLeftMask[4] = {0x0000FFFFu, 0x00FF00FFu, 0xFFFF0000u,
                                                  0x000000FFu};
        const uint32_t lm = kLeftMask[mode];
        auto *d = static_cast<uint32_t *>(dst.data);
        const auto *l = static_cast<const uint32_t *>(left.data);
        const auto *r = static_cast<const uint32_t *>(right.data);
        for (int32_t i = 0; i < n; ++i) d[i] = (l[i] & lm) | (r[i] & ~lm);
      }
    }
  } else if (mode == 4) {
    // Over eight frames the picture moves from left to right and back.
    const uint32_t t = zvl_draw.ZVL_stereoframe & 7;
    zvl_draw.ZVL_stereoframe = t;
    const auto alpha = static_cast<uint8_t>((t * 64) & 0xFF);
    if (t <= 3) {
      ZVL_CrossfadeBitmap(left, right, dst, alpha);
    } else {
      ZVL_CrossfadeBitmap(right, left, dst, alpha);
    }
  } else if (mode == 6) {
    ZVL_DrawScaledBitmap(0, 0, dst.width >> 1, dst.height, left, dst, 0);
    ZVL_DrawScaledBitmap(dst.width >> 1, 0, dst.width >> 1, dst.height, right, dst, 0);
  }
  ++zvl_draw.ZVL_stereoframe;
}

void ZVL_draw_reset() { zvl_draw = ZVL_DrawState{}; }
