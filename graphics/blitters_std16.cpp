// The 16-bit span blitters. The pixel layout comes from the coreblit_* channel globals, read once
// at the start of every call, so the same code serves 5-5-5 or any other layout that
// CoreBlit_Initialise was given. A channel is taken in place (p & mask, not shifted down) unless a
// function says otherwise.
//
// The half mask H and quarter mask Q clear the lowest one or two bits of every channel, so that
// several channels can be added in one word without a carry spilling into the next channel.
#include <algorithm>
#include <cstring>

#include "graphics/bitmap.h"
#include "graphics/blitters.h"

namespace {

struct Channel {
  uint32_t mask;
  int32_t shift;
  int32_t bits;
};

struct Layout {
  Channel ch[3];  // red, green, blue
  uint32_t half;
  uint32_t quarter;
};

Layout layout() {
  Layout l{};
  l.ch[0] = {static_cast<uint32_t>(coreblit_redmask), coreblit_redshift, coreblit_redbits};
  l.ch[1] = {static_cast<uint32_t>(coreblit_greenmask), coreblit_greenshift, coreblit_greenbits};
  l.ch[2] = {static_cast<uint32_t>(coreblit_bluemask), coreblit_blueshift, coreblit_bluebits};
  for (const Channel &c : l.ch) {
    l.half |= (c.mask - (1u << c.shift)) & c.mask;
    l.quarter |= (c.mask - (3u << c.shift)) & c.mask;
  }
  return l;
}

inline uint16_t to16(const Layout &l, uint32_t colour) {
  const uint32_t r = (colour & 0xFF0000u) >> (24 - l.ch[0].bits);
  const uint32_t g = (colour & 0xFF00u) >> (16 - l.ch[1].bits);
  const uint32_t b = (colour & 0xFFu) >> (8 - l.ch[2].bits);
  return static_cast<uint16_t>((r << l.ch[0].shift) | (g << l.ch[1].shift) | (b << l.ch[2].shift));
}

inline uint16_t mix(uint32_t half, uint32_t a, uint32_t b) {
  return static_cast<uint16_t>(((a & half) + (b & half)) >> 1);
}

inline uint16_t add(const Layout &l, uint32_t a, uint32_t b) {
  uint32_t out = 0;
  for (const Channel &c : l.ch) out |= std::min((a & c.mask) + (b & c.mask), c.mask);
  return static_cast<uint16_t>(out);
}

// Channels as fractions of full scale: in 5-5-5 each 5-bit result is a * b / 32.
inline uint16_t mul(const Layout &l, uint32_t a, uint32_t b) {
  uint32_t out = 0;
  for (const Channel &c : l.ch)
    out |= (((a & c.mask) * (b & c.mask)) >> (c.bits + c.shift)) & c.mask;
  return static_cast<uint16_t>(out);
}

// Sum of the channel values at their own width (0-93 in 5-5-5).
inline int32_t brightness(const Layout &l, uint32_t p) {
  int32_t s = 0;
  for (const Channel &c : l.ch) s += static_cast<int32_t>((p & c.mask) >> c.shift);
  return s;
}

inline uint32_t texel_index(int32_t u, int32_t v) {
  return ((static_cast<uint32_t>(v) & 0xFFFFFF00u) + static_cast<uint32_t>(u >> 8)) & 0xFFFFu;
}

inline int32_t step(int32_t value, int32_t delta) {
  return static_cast<int32_t>(static_cast<uint32_t>(value) + static_cast<uint32_t>(delta));
}

}  // namespace

void CoreBlit_BlitPixel16(uint16_t *dst, uint32_t colour) { *dst = CoreBlit_color24to16(colour); }

uint32_t CoreBlit_GetPixel16(const uint16_t *p) { return CoreBlit_color16to24(*p); }

void CoreBlit_BlitFill16(uint16_t *dst, int32_t count, uint32_t colour) {
  const uint16_t pixel = CoreBlit_color24to16(colour);
  for (int32_t i = 0; i < count; ++i) dst[i] = pixel;
}

void CoreBlit_BlitFillShade16(uint16_t *dst, int32_t count, int32_t shade, int32_t dshade) {
  const Layout l = layout();
  for (int32_t i = 0; i < count; ++i) {
    dst[i] = to16(l, ((static_cast<uint32_t>(shade) >> 16) & 0xFF) * 0x010101u);
    shade = step(shade, dshade);
  }
}

void CoreBlit_BlitFillTexture16(uint16_t *dst, const uint16_t *texture, int32_t count, int32_t u,
                                int32_t v, int32_t du, int32_t dv) {
  for (int32_t i = 0; i < count; ++i) {
    dst[i] = texture[texel_index(u, v)];
    u = step(u, du);
    v = step(v, dv);
  }
}

void CoreBlit_BlitFillShadeTexture16(uint16_t *dst, const uint16_t *texture, int32_t count,
                                     int32_t u, int32_t v, int32_t shade, int32_t du, int32_t dv,
                                     int32_t dshade) {
  for (int32_t i = 0; i < count; ++i) {
    const uint32_t product = texture[texel_index(u, v)] * static_cast<uint32_t>(shade >> 8);
    dst[i] = static_cast<uint16_t>(product);
    u = step(u, du);
    v = step(v, dv);
    shade = step(shade, dshade);
  }
}

void CoreBlit_BlitFillDualTexture16(uint16_t *dst, const uint16_t *texturea,
                                    const uint16_t *textureb, int32_t count, int32_t ua,
                                    int32_t va, int32_t ub, int32_t vb, int32_t dua, int32_t dva,
                                    int32_t dub, int32_t dvb) {
  for (int32_t i = 0; i < count; ++i) {
    const uint32_t sum =
        static_cast<uint32_t>(texturea[texel_index(ua, va)]) + textureb[texel_index(ub, vb)];
    dst[i] = static_cast<uint16_t>(sum >> 1);
    ua = step(ua, dua);
    va = step(va, dva);
    ub = step(ub, dub);
    vb = step(vb, dvb);
  }
}

void CoreBlit_BlitStretch16(uint16_t *dst, const uint16_t *src, int32_t count, int32_t pos,
                            int32_t stepsize) {
  for (int32_t i = 0; i < count; ++i) {
    dst[i] = src[pos >> 16];
    pos = step(pos, stepsize);
  }
}

void CoreBlit_BlitBiLinearStretch16(uint16_t *dst, const uint16_t *src, int32_t count,
                                    int32_t nextrow, int32_t xpos, int32_t ypos, int32_t xstep) {
  const Layout l = layout();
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
    for (const Channel &c : l.ch) {
      // In-place channel values are at most 0xFFFF and the weights total 65536: no overflow.
      const uint32_t v = (p00 & c.mask) * w00 + (p01 & c.mask) * w01 + (p10 & c.mask) * w10 +
                         (p11 & c.mask) * w11;
      out |= (v >> 16) & c.mask;
    }
    dst[k] = static_cast<uint16_t>(out);
    xpos = step(xpos, xstep);
  }
}

void CoreBlit_BlitCopy16(uint16_t *dst, const uint16_t *src, int32_t count) {
  if (count > 0) std::memmove(dst, src, static_cast<size_t>(count) * sizeof(uint16_t));
}

void CoreBlit_BlitDarken16(uint16_t *dst, const uint16_t *src, int32_t count) {
  const uint32_t h = layout().half;
  for (int32_t i = 0; i < count; ++i) dst[i] = static_cast<uint16_t>((src[i] & h) >> 1);
}

void CoreBlit_BlitBrighten16(uint16_t *dst, const uint16_t *src, int32_t count) {
  const uint32_t h = layout().half;
  for (int32_t i = 0; i < count; ++i) dst[i] = static_cast<uint16_t>(((src[i] & h) + h) >> 1);
}

void CoreBlit_BlitTransp16(uint16_t *dst, const uint16_t *src, int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    const uint16_t s = src[i];
    dst[i] = s != 0 ? s : dst[i];
  }
}

void CoreBlit_BlitMix16(uint16_t *dst, const uint16_t *a, const uint16_t *b, int32_t count) {
  const uint32_t h = layout().half;
  for (int32_t i = 0; i < count; ++i) dst[i] = mix(h, a[i], b[i]);
}

void CoreBlit_BlitQMix16(uint16_t *dst, const uint16_t *a, const uint16_t *b, int32_t count) {
  const uint32_t q = layout().quarter;
  for (int32_t i = 0; i < count; ++i)
    dst[i] = static_cast<uint16_t>((3 * (a[i] & q) + (b[i] & q)) >> 2);
}

void CoreBlit_BlitAdd16(uint16_t *dst, const uint16_t *a, const uint16_t *b, int32_t count) {
  const Layout l = layout();
  for (int32_t i = 0; i < count; ++i) dst[i] = add(l, a[i], b[i]);
}

void CoreBlit_BlitMul16(uint16_t *dst, const uint16_t *a, const uint16_t *b, int32_t count) {
  const Layout l = layout();
  for (int32_t i = 0; i < count; ++i) dst[i] = mul(l, a[i], b[i]);
}

// The transparent kinds write only where the b pixel is opaque (not 0); elsewhere dst keeps its
// value.
void CoreBlit_BlitTranspMix16(uint16_t *dst, const uint16_t *a, const uint16_t *b, int32_t count) {
  const uint32_t h = layout().half;
  for (int32_t i = 0; i < count; ++i) {
    const uint16_t s = b[i];
    const uint16_t v = mix(h, a[i], s);
    dst[i] = s != 0 ? v : dst[i];
  }
}

// Tests the quarter-masked b: a pixel whose channels are all below 4 counts as transparent.
void CoreBlit_BlitTranspQMix16(uint16_t *dst, const uint16_t *a, const uint16_t *b, int32_t count) {
  const uint32_t q = layout().quarter;
  for (int32_t i = 0; i < count; ++i) {
    const uint32_t s = b[i] & q;
    const uint16_t v = static_cast<uint16_t>((3 * (a[i] & q) + s) >> 2);
    dst[i] = s != 0 ? v : dst[i];
  }
}

void CoreBlit_BlitTranspQ3Mix16(uint16_t *dst, const uint16_t *a, const uint16_t *b,
                                int32_t count) {
  const uint32_t q = layout().quarter;
  for (int32_t i = 0; i < count; ++i) {
    const uint32_t s = b[i] & q;
    const uint16_t v = static_cast<uint16_t>(((a[i] & q) + 3 * s) >> 2);
    dst[i] = s != 0 ? v : dst[i];
  }
}

void CoreBlit_BlitTranspAdd16(uint16_t *dst, const uint16_t *a, const uint16_t *b, int32_t count) {
  const Layout l = layout();
  for (int32_t i = 0; i < count; ++i) {
    const uint16_t s = b[i];
    const uint16_t v = add(l, a[i], s);
    dst[i] = s != 0 ? v : dst[i];
  }
}

void CoreBlit_BlitTranspMul16(uint16_t *dst, const uint16_t *a, const uint16_t *b, int32_t count) {
  const Layout l = layout();
  for (int32_t i = 0; i < count; ++i) {
    const uint16_t s = b[i];
    const uint16_t v = mul(l, a[i], s);
    dst[i] = s != 0 ? v : dst[i];
  }
}

// Average of the four neighbours (the centre does not count). The span's end pixels stand in
// for the missing left and right neighbours, so nothing outside src[0 .. count - 1] is read
// horizontally.
void CoreBlit_BlitBlur16(uint16_t *dst, const uint16_t *src, int32_t offA, int32_t offB,
                         int32_t count) {
  if (count <= 0) return;
  const uint32_t q = layout().quarter;
  const int32_t last = count - 1;
  uint32_t prev = src[0];  // read before dst[i - 1] was written, in case dst is src
  for (int32_t i = 0; i < count; ++i) {
    const uint32_t centre = src[i];
    const uint32_t right = i < last ? src[i + 1] : centre;
    const uint32_t sum = (prev & q) + (right & q) + (src[i + offA] & q) + (src[i + offB] & q);
    prev = centre;
    dst[i] = static_cast<uint16_t>(sum >> 2);
  }
}

// Smooths a pixel that sits on a step both across and along the row and belongs to one side of
// the horizontal step.
void CoreBlit_BlitAntiAlias16(uint16_t *dst, const uint16_t *src, int32_t offA, int32_t offB,
                              int32_t count) {
  if (count <= 0) return;
  const Layout l = layout();
  const int32_t last = count - 1;
  uint16_t prev = src[0];
  for (int32_t i = 0; i < count; ++i) {
    const uint16_t left = prev, centre = src[i];
    const uint16_t right = i < last ? src[i + 1] : centre;
    const int32_t sl = brightness(l, left), sr = brightness(l, right), sc = brightness(l, centre);
    const int32_t su = brightness(l, src[i + offA]), sd = brightness(l, src[i + offB]);
    const int32_t d1 = abscolor(sr - sl), d2 = abscolor(sd - su);
    const int32_t d3 = abscolor(sc - sl), d4 = abscolor(sr - sc);
    const bool smooth = d1 > 16 && d2 > 16 && (d3 <= 15 || d4 <= 15);
    prev = centre;
    dst[i] = smooth ? mix(l.half, left, right) : centre;
  }
}

// Scales each channel towards black: level 255 keeps almost the full value.
void CoreBlit_BlitFade16(uint16_t *dst, const uint16_t *src, uint8_t level, int32_t count) {
  const Layout l = layout();
  for (int32_t i = 0; i < count; ++i) {
    uint32_t out = 0;
    for (const Channel &c : l.ch) out |= (((src[i] & c.mask) * level) >> 8) & c.mask;
    dst[i] = static_cast<uint16_t>(out);
  }
}

// Shifts each channel right by (255 - level) >> 5 bits.
void CoreBlit_BlitFade16fast(uint16_t *dst, const uint16_t *src, uint8_t level, int32_t count) {
  const Layout l = layout();
  const int k = (255 - level) >> 5;
  for (int32_t i = 0; i < count; ++i) {
    uint32_t out = 0;
    for (const Channel &c : l.ch) out |= ((src[i] & c.mask) >> k) & c.mask;
    dst[i] = static_cast<uint16_t>(out);
  }
}

// Raises each channel by (255 - level) scaled to the channel's width ((255 - level) >> 3 in
// 5-5-5) and saturates it at the channel's maximum, like the 32-bit form.
void CoreBlit_BlitFadeWhite16(uint16_t *dst, const uint16_t *src, uint8_t level, int32_t count) {
  const Layout l = layout();
  uint32_t inc[3], top[3];
  for (int c = 0; c < 3; ++c) {
    inc[c] = static_cast<uint32_t>(255 - level) >> (8 - l.ch[c].bits);
    top[c] = l.ch[c].mask >> l.ch[c].shift;
  }
  for (int32_t i = 0; i < count; ++i) {
    uint32_t out = 0;
    for (int c = 0; c < 3; ++c) {
      const uint32_t v = ((src[i] & l.ch[c].mask) >> l.ch[c].shift) + inc[c];
      out |= std::min(v, top[c]) << l.ch[c].shift;
    }
    dst[i] = static_cast<uint16_t>(out);
  }
}

// The weights total 255, not 256: a pixel crossfaded with itself loses up to one step.
void CoreBlit_BlitCrossfade16(uint16_t *dst, const uint16_t *a, const uint16_t *b, uint8_t alpha,
                              int32_t count) {
  const Layout l = layout();
  const uint32_t wb = alpha, wa = 255u - alpha;
  for (int32_t i = 0; i < count; ++i) {
    const uint32_t pa = a[i], pb = b[i];
    uint32_t out = 0;
    for (const Channel &c : l.ch) out |= (((pa & c.mask) * wa + (pb & c.mask) * wb) >> 8) & c.mask;
    dst[i] = static_cast<uint16_t>(out);
  }
}

// Copies src where the map's blue channel, scaled to 8 bits, is at most level.
void CoreBlit_BlitAlphawipe16(uint16_t *dst, const uint16_t *src, const uint16_t *map,
                              uint8_t level, int32_t count) {
  const Channel blue = layout().ch[2];
  for (int32_t i = 0; i < count; ++i) {
    const uint32_t t = ((map[i] & blue.mask) >> blue.shift) << (8 - blue.bits);
    const uint16_t s = src[i];
    dst[i] = level >= t ? s : dst[i];
  }
}
