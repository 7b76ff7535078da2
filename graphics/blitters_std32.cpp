// The 32-bit span blitters: pixels are 0x00RRGGBB words and the layout is fixed, so these never
// read the channel-layout globals. Channel arithmetic runs on the packed word wherever a mask keeps
// one channel's carry out of the next (0xFEFEFEFE halves, 0xFCFCFCFC quarters, 0xF8F8F8F8 eighths);
// word-level formulas run in unsigned 32-bit arithmetic, so a carry out of bit 31 is lost.
//
// The loops are plain index loops with no calls inside, so the compiler can vectorise them.
#include <algorithm>
#include <cstring>

#include "graphics/bitmap.h"
#include "graphics/blitters.h"

namespace {

constexpr uint32_t kHalf = 0xFEFEFEFEu;
constexpr uint32_t kQuarter = 0xFCFCFCFCu;
constexpr uint32_t kEighth = 0xF8F8F8F8u;

// Sources with a non-zero top byte are opaque.
inline bool opaque(uint32_t p) { return p > 0x00FFFFFFu; }

inline uint32_t mix(uint32_t a, uint32_t b) { return ((a & kHalf) + (b & kHalf)) >> 1; }

// Per channel min(a + b, 0xFF), top byte 0. Red and blue are added in one word and green in
// another; a channel that overflowed into its carry bit is forced to 0xFF.
inline uint32_t add(uint32_t a, uint32_t b) {
  uint32_t rb = (a & 0x00FF00FFu) + (b & 0x00FF00FFu);
  uint32_t g = (a & 0x0000FF00u) + (b & 0x0000FF00u);
  const uint32_t orb = rb & 0x01000100u;
  const uint32_t og = g & 0x00010000u;
  rb = (rb | (orb - (orb >> 8))) & 0x00FF00FFu;
  g = (g | (og - (og >> 8))) & 0x0000FF00u;
  return rb | g;
}

inline uint32_t mul(uint32_t a, uint32_t b) {
  const uint32_t r = (((a >> 16) & 0xFF) * ((b >> 16) & 0xFF)) >> 8;
  const uint32_t g = (((a >> 8) & 0xFF) * ((b >> 8) & 0xFF)) >> 8;
  const uint32_t bl = ((a & 0xFF) * (b & 0xFF)) >> 8;
  return (r << 16) | (g << 8) | bl;
}

inline uint32_t brightness(uint32_t p) { return ((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF); }

inline uint32_t texel_index(int32_t u, int32_t v) {
  return ((static_cast<uint32_t>(v) & 0xFFFFFF00u) + static_cast<uint32_t>(u >> 8)) & 0xFFFFu;
}

// Wrapping 32-bit step of a signed fixed-point value.
inline int32_t step(int32_t value, int32_t delta) {
  return static_cast<int32_t>(static_cast<uint32_t>(value) + static_cast<uint32_t>(delta));
}

inline uint32_t blur(uint32_t left, uint32_t right, uint32_t up, uint32_t down) {
  const uint32_t sum = (left & kQuarter) + (right & kQuarter) + (up & kQuarter) + (down & kQuarter);
  return static_cast<uint32_t>(static_cast<int32_t>(sum) >> 2);
}

inline uint32_t antialias(uint32_t left, uint32_t centre, uint32_t right, uint32_t up,
                          uint32_t down) {
  const int32_t sl = static_cast<int32_t>(brightness(left));
  const int32_t sr = static_cast<int32_t>(brightness(right));
  const int32_t sc = static_cast<int32_t>(brightness(centre));
  const int32_t su = static_cast<int32_t>(brightness(up));
  const int32_t sd = static_cast<int32_t>(brightness(down));
  const int32_t d1 = abscolor(sr - sl), d2 = abscolor(sd - su);
  const int32_t d3 = abscolor(sc - sl), d4 = abscolor(sr - sc);
  if (d1 > 128 && d2 > 128 && (d3 <= 127 || d4 <= 127)) return mix(left, right);
  return centre;
}

}  // namespace

void CoreBlit_BlitPixel32(uint32_t *dst, uint32_t colour) { *dst = colour; }

uint32_t CoreBlit_GetPixel32(const uint32_t *p) { return *p; }

void CoreBlit_BlitFill32(uint32_t *dst, int32_t count, uint32_t colour) {
  for (int32_t i = 0; i < count; ++i) dst[i] = colour;
}

void CoreBlit_BlitFillShade32(uint32_t *dst, int32_t count, int32_t shade, int32_t dshade) {
  for (int32_t i = 0; i < count; ++i) {
    dst[i] = ((static_cast<uint32_t>(shade) >> 16) & 0xFF) * 0x010101u;
    shade = step(shade, dshade);
  }
}

void CoreBlit_BlitFillTexture32(uint32_t *dst, const uint32_t *texture, int32_t count, int32_t u,
                                int32_t v, int32_t du, int32_t dv) {
  for (int32_t i = 0; i < count; ++i) {
    dst[i] = texture[texel_index(u, v)];
    u = step(u, du);
    v = step(v, dv);
  }
}

void CoreBlit_BlitFillShadeTexture32(uint32_t *dst, const uint32_t *texture, int32_t count,
                                     int32_t u, int32_t v, int32_t shade, int32_t du, int32_t dv,
                                     int32_t dshade) {
  for (int32_t i = 0; i < count; ++i) {
    dst[i] = texture[texel_index(u, v)] * static_cast<uint32_t>(shade >> 8);
    u = step(u, du);
    v = step(v, dv);
    shade = step(shade, dshade);
  }
}

void CoreBlit_BlitFillDualTexture32(uint32_t *dst, const uint32_t *texturea,
                                    const uint32_t *textureb, int32_t count, int32_t ua,
                                    int32_t va, int32_t ub, int32_t vb, int32_t dua, int32_t dva,
                                    int32_t dub, int32_t dvb) {
  for (int32_t i = 0; i < count; ++i) {
    const uint32_t sum = texturea[texel_index(ua, va)] + textureb[texel_index(ub, vb)];
    dst[i] = static_cast<uint32_t>(static_cast<int32_t>(sum) >> 1);
    ua = step(ua, dua);
    va = step(va, dva);
    ub = step(ub, dub);
    vb = step(vb, dvb);
  }
}

void CoreBlit_BlitStretch32(uint32_t *dst, const uint32_t *src, int32_t count, int32_t pos,
                            int32_t stepsize) {
  for (int32_t i = 0; i < count; ++i) {
    dst[i] = src[pos >> 16];
    pos = step(pos, stepsize);
  }
}

void CoreBlit_BlitTranspStretch32(uint32_t *dst, const uint32_t *src, int32_t count, int32_t pos,
                                  int32_t stepsize) {
  for (int32_t i = 0; i < count; ++i) {
    const uint32_t v = src[pos >> 16];
    if (opaque(v)) dst[i] = v;
    pos = step(pos, stepsize);
  }
}

void CoreBlit_BlitBiLinearStretch32(uint32_t *dst, const uint32_t *src, int32_t count,
                                    int32_t nextrow, int32_t xpos, int32_t ypos, int32_t xstep) {
  const uint32_t fy = (static_cast<uint32_t>(ypos) >> 8) & 0xFF;
  for (int32_t k = 0; k < count; ++k) {
    const uint32_t fx = (static_cast<uint32_t>(xpos) >> 8) & 0xFF;
    const int32_t i = xpos >> 16;
    const uint32_t p00 = src[i], p01 = src[i + 1];
    const uint32_t p10 = src[i + nextrow], p11 = src[i + nextrow + 1];
    const uint32_t w00 = (256 - fx) * (256 - fy);
    const uint32_t w01 = fx * (256 - fy);
    const uint32_t w11 = fx * fy;
    const uint32_t w10 = 65536 - w00 - w01 - w11;
    uint32_t out = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
      const uint32_t c = ((p00 >> shift) & 0xFF) * w00 + ((p01 >> shift) & 0xFF) * w01 +
                         ((p10 >> shift) & 0xFF) * w10 + ((p11 >> shift) & 0xFF) * w11;
      out |= (c >> 16) << shift;
    }
    dst[k] = out;
    xpos = step(xpos, xstep);
  }
}

void CoreBlit_BlitCopy32(uint32_t *dst, const uint32_t *src, int32_t count) {
  // memmove keeps an overlapping copy (a bitmap drawn into itself) correct.
  if (count > 0) std::memmove(dst, src, static_cast<size_t>(count) * sizeof(uint32_t));
}

void CoreBlit_BlitDarken32(uint32_t *dst, const uint32_t *src, int32_t count) {
  for (int32_t i = 0; i < count; ++i) dst[i] = (src[i] & kHalf) >> 1;
}

void CoreBlit_BlitBrighten32(uint32_t *dst, const uint32_t *src, int32_t count) {
  for (int32_t i = 0; i < count; ++i) dst[i] = ((src[i] & kHalf) + kHalf) >> 1;
}

void CoreBlit_BlitTransp32(uint32_t *dst, const uint32_t *src, int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    const uint32_t s = src[i];
    dst[i] = opaque(s) ? s : dst[i];
  }
}

void CoreBlit_BlitMix32(uint32_t *dst, const uint32_t *a, const uint32_t *b, int32_t count) {
  for (int32_t i = 0; i < count; ++i) dst[i] = mix(a[i], b[i]);
}

void CoreBlit_BlitQMix32(uint32_t *dst, const uint32_t *a, const uint32_t *b, int32_t count) {
  for (int32_t i = 0; i < count; ++i) dst[i] = (3 * (a[i] & kQuarter) + (b[i] & kQuarter)) >> 2;
}

void CoreBlit_BlitAdd32(uint32_t *dst, const uint32_t *a, const uint32_t *b, int32_t count) {
  for (int32_t i = 0; i < count; ++i) dst[i] = add(a[i], b[i]);
}

void CoreBlit_BlitMul32(uint32_t *dst, const uint32_t *a, const uint32_t *b, int32_t count) {
  for (int32_t i = 0; i < count; ++i) dst[i] = mul(a[i], b[i]);
}

void CoreBlit_BlitTranspMix32(uint32_t *dst, const uint32_t *a, const uint32_t *b, int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    const uint32_t s = b[i];
    const uint32_t v = mix(a[i], s);
    dst[i] = opaque(s) ? v : dst[i];
  }
}

void CoreBlit_BlitTranspQMix32(uint32_t *dst, const uint32_t *a, const uint32_t *b, int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    const uint32_t s = b[i] & kQuarter;
    const uint32_t v = (3 * (a[i] & kQuarter) + s) >> 2;
    dst[i] = opaque(s) ? v : dst[i];
  }
}

void CoreBlit_BlitTranspQ3Mix32(uint32_t *dst, const uint32_t *a, const uint32_t *b,
                                int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    const uint32_t s = b[i] & kQuarter;
    const uint32_t v = ((a[i] & kQuarter) + 3 * s) >> 2;
    dst[i] = opaque(s) ? v : dst[i];
  }
}

void CoreBlit_BlitTranspAdd32(uint32_t *dst, const uint32_t *a, const uint32_t *b, int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    const uint32_t s = b[i];
    const uint32_t v = add(a[i], s);
    dst[i] = opaque(s) ? v : dst[i];
  }
}

void CoreBlit_BlitTranspMul32(uint32_t *dst, const uint32_t *a, const uint32_t *b, int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    const uint32_t s = b[i];
    const uint32_t v = mul(a[i], s);
    dst[i] = opaque(s) ? v : dst[i];
  }
}

// The span's own end pixels stand in for the missing left and right neighbours, so nothing
// before src[0] or after src[count - 1] is read horizontally.
void CoreBlit_BlitBlur32(uint32_t *dst, const uint32_t *src, int32_t offA, int32_t offB,
                         int32_t count) {
  if (count <= 0) return;
  const int32_t last = count - 1;
  // Written into dst only after the neighbours of the next pixel have been read, in case dst and
  // src are the same span.
  uint32_t prev = src[0];
  for (int32_t i = 0; i < count; ++i) {
    const uint32_t centre = src[i];
    const uint32_t right = i < last ? src[i + 1] : centre;
    const uint32_t v = blur(prev, right, src[i + offA], src[i + offB]);
    prev = centre;
    dst[i] = v;
  }
}

void CoreBlit_BlitAntiAlias32(uint32_t *dst, const uint32_t *src, int32_t offA, int32_t offB,
                              int32_t count) {
  if (count <= 0) return;
  const int32_t last = count - 1;
  uint32_t prev = src[0];
  for (int32_t i = 0; i < count; ++i) {
    const uint32_t centre = src[i];
    const uint32_t right = i < last ? src[i + 1] : centre;
    const uint32_t v = antialias(prev, centre, right, src[i + offA], src[i + offB]);
    prev = centre;
    dst[i] = v;
  }
}

// Per channel max(0, c - (255 - level)); the top byte becomes 0xFF.
void CoreBlit_BlitFade32(uint32_t *dst, const uint32_t *src, uint8_t level, int32_t count) {
  const uint32_t d = 255u - level;
  for (int32_t i = 0; i < count; ++i) {
    // Inverted, the saturating subtraction becomes a saturating addition: red and blue are
    // added in one word, green in another, and an overflowed channel is forced to 0xFF.
    const uint32_t p = ~src[i];
    uint32_t rb = (p & 0x00FF00FFu) + d * 0x00010001u;
    uint32_t g = (p & 0x0000FF00u) + (d << 8);
    const uint32_t orb = rb & 0x01000100u;
    const uint32_t og = g & 0x00010000u;
    rb = (rb | (orb - (orb >> 8))) & 0x00FF00FFu;
    g = (g | (og - (og >> 8))) & 0x0000FF00u;
    dst[i] = ~(rb | g);
  }
}

// Per channel min(255, c + (255 - level)); the top byte becomes 0xFF.
void CoreBlit_BlitFadeWhite32(uint32_t *dst, const uint32_t *src, uint8_t level, int32_t count) {
  const uint32_t d = 255u - level;
  for (int32_t i = 0; i < count; ++i) {
    const uint32_t p = src[i];
    uint32_t rb = (p & 0x00FF00FFu) + d * 0x00010001u;
    uint32_t g = (p & 0x0000FF00u) + (d << 8);
    const uint32_t orb = rb & 0x01000100u;
    const uint32_t og = g & 0x00010000u;
    rb = (rb | (orb - (orb >> 8))) & 0x00FF00FFu;
    g = (g | (og - (og >> 8))) & 0x0000FF00u;
    dst[i] = rb | g | 0xFF000000u;
  }
}

// The weights total 255, not 256: a pixel crossfaded with itself loses up to one step.
void CoreBlit_BlitCrossfade32(uint32_t *dst, const uint32_t *a, const uint32_t *b, uint8_t alpha,
                              int32_t count) {
  const uint32_t wb = alpha, wa = 255u - alpha;
  for (int32_t i = 0; i < count; ++i) {
    const uint32_t pa = a[i], pb = b[i];
    const uint32_t r = (((pa >> 16) & 0xFF) * wa + ((pb >> 16) & 0xFF) * wb) >> 8;
    const uint32_t g = (((pa >> 8) & 0xFF) * wa + ((pb >> 8) & 0xFF) * wb) >> 8;
    const uint32_t bl = ((pa & 0xFF) * wa + (pb & 0xFF) * wb) >> 8;
    dst[i] = (r << 16) | (g << 8) | bl;
  }
}

// Eight fixed weightings chosen once per call in place of the multiplications of Crossfade.
void CoreBlit_BlitCrossfadeFast32(uint32_t *dst, const uint32_t *a, const uint32_t *b,
                                  uint8_t alpha, int32_t count) {
  const int k = alpha == 255 ? 8 : alpha >> 5;
  switch (k) {
    case 0:
      for (int32_t i = 0; i < count; ++i) dst[i] = a[i];
      break;
    case 1:
      for (int32_t i = 0; i < count; ++i) dst[i] = (7 * (a[i] & kEighth) + (b[i] & kEighth)) >> 3;
      break;
    case 2:
      for (int32_t i = 0; i < count; ++i)
        dst[i] = (3 * (a[i] & kQuarter) + (b[i] & kQuarter)) >> 2;
      break;
    case 3:
      for (int32_t i = 0; i < count; ++i)
        dst[i] = (5 * (a[i] & kEighth) + 3 * (b[i] & kEighth)) >> 3;
      break;
    case 4:
      for (int32_t i = 0; i < count; ++i) dst[i] = mix(a[i], b[i]);
      break;
    case 5:
      for (int32_t i = 0; i < count; ++i)
        dst[i] = (3 * (a[i] & kEighth) + 5 * (b[i] & kEighth)) >> 3;
      break;
    case 6:
      for (int32_t i = 0; i < count; ++i)
        dst[i] = ((a[i] & kQuarter) + 3 * (b[i] & kQuarter)) >> 2;
      break;
    case 7:
      for (int32_t i = 0; i < count; ++i) dst[i] = ((a[i] & kEighth) + 7 * (b[i] & kEighth)) >> 3;
      break;
    default:
      for (int32_t i = 0; i < count; ++i) dst[i] = b[i];
      break;
  }
}

void CoreBlit_BlitAlphawipe32(uint32_t *dst, const uint32_t *src, const uint32_t *map,
                              uint8_t level, int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    const uint32_t s = src[i];
    dst[i] = level >= (map[i] & 0xFF) ? s : dst[i];
  }
}
