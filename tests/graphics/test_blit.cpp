// Span blitters in both pixel depths: the exact figures of each kind, the packed-word arithmetic
// checked channel by channel against a plain per-channel formula, opacity, spans that alias,
// and the ends of spans.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "graphics/bitmap.h"
#include "graphics/blitters.h"

namespace {

using Two32 = void (*)(uint32_t *, const uint32_t *, const uint32_t *, int32_t);
using One32 = void (*)(uint32_t *, const uint32_t *, int32_t);
using Two16 = void (*)(uint16_t *, const uint16_t *, const uint16_t *, int32_t);
using One16 = void (*)(uint16_t *, const uint16_t *, int32_t);

constexpr uint32_t kUntouched = 0xDEADBEEF;

uint32_t two32(Two32 f, uint32_t a, uint32_t b, uint32_t d = kUntouched) {
  f(&d, &a, &b, 1);
  return d;
}
uint32_t one32(One32 f, uint32_t s, uint32_t d = kUntouched) {
  f(&d, &s, 1);
  return d;
}
uint16_t two16(Two16 f, uint16_t a, uint16_t b, uint16_t d = 0x5555) {
  f(&d, &a, &b, 1);
  return d;
}
uint16_t one16(One16 f, uint16_t s, uint16_t d = 0x5555) {
  f(&d, &s, 1);
  return d;
}

uint32_t ch(uint32_t p, int shift) { return (p >> shift) & 0xFF; }

// 5-5-5 channel values and packing, for the 16-bit references.
uint32_t c5(uint32_t p, int shift) { return (p >> shift) & 0x1F; }
uint16_t rgb5(uint32_t r, uint32_t g, uint32_t b) {
  return static_cast<uint16_t>((r << 10) | (g << 5) | b);
}

class Blit32Test : public ::testing::Test {
 protected:
  void SetUp() override { ZVL_bitmap_reset(); }
};

class Blit16Test : public ::testing::Test {
 protected:
  void SetUp() override {
    ZVL_bitmap_reset();
    ZVL_video.flags = ZVL_VIDEO_16BIT;
    CoreBlit_Initialise(5, 5, 5, 10, 5, 0);
  }
  void TearDown() override { ZVL_bitmap_reset(); }
};

TEST_F(Blit32Test, ArithmeticFigures) {
  struct Case {
    const char *name;
    Two32 f;
    uint32_t a, b, want;
  };
  const Case cases[] = {
      {"Mix white black", CoreBlit_BlitMix32, 0x00FFFFFF, 0x00000000, 0x007F7F7F},
      {"Mix carry out of bit 31 is lost", CoreBlit_BlitMix32, 0xFF000000, 0xFF000000, 0x7E000000},
      {"QMix white black", CoreBlit_BlitQMix32, 0x00FFFFFF, 0x00000000, 0x00BDBDBD},
      {"QMix black white", CoreBlit_BlitQMix32, 0x00000000, 0x00FFFFFF, 0x003F3F3F},
      {"Add red saturates", CoreBlit_BlitAdd32, 0x00F08010, 0x00204020, 0x00FFC030},
      {"Add all saturate, top byte 0", CoreBlit_BlitAdd32, 0xFFFFFFFF, 0xFF010101, 0x00FFFFFF},
      {"Add blue does not carry into green", CoreBlit_BlitAdd32, 0x000000FF, 0x000000FF,
       0x000000FF},
      {"Mul by white", CoreBlit_BlitMul32, 0x00FFFFFF, 0x00FF8000, 0x00FE7F00},
      {"Mul halves", CoreBlit_BlitMul32, 0xFF808080, 0xFF804020, 0x00402010},
  };
  for (const Case &c : cases) EXPECT_EQ(two32(c.f, c.a, c.b), c.want) << c.name;

  EXPECT_EQ(one32(CoreBlit_BlitBrighten32, 0x00000000), 0x7F7F7F7Fu);
  EXPECT_EQ(one32(CoreBlit_BlitBrighten32, 0x00FFFFFF), 0x7FFEFEFEu);
  EXPECT_EQ(one32(CoreBlit_BlitDarken32, 0x00FFFFFF), 0x007F7F7Fu);
  EXPECT_EQ(one32(CoreBlit_BlitCopy32, 0x12345678), 0x12345678u);
}

TEST_F(Blit16Test, ArithmeticFigures) {
  struct Case {
    const char *name;
    Two16 f;
    uint16_t a, b, want;
  };
  const Case cases[] = {
      {"Mix white black", CoreBlit_BlitMix16, 0x7FFF, 0x0000, 0x3DEF},
      {"QMix red blue", CoreBlit_BlitQMix16, 0x7C00, 0x001F, 0x5407},
      {"Add saturates per channel", CoreBlit_BlitAdd16, rgb5(20, 31, 1), rgb5(20, 1, 2),
       rgb5(31, 31, 3)},
      {"Mul by white is c * 31 / 32", CoreBlit_BlitMul16, 0x7FFF, rgb5(31, 16, 1),
       rgb5(30, 15, 0)},
  };
  for (const Case &c : cases) EXPECT_EQ(two16(c.f, c.a, c.b), c.want) << c.name;

  EXPECT_EQ(one16(CoreBlit_BlitDarken16, 0x7FFF), 0x3DEF);
  EXPECT_EQ(one16(CoreBlit_BlitBrighten16, 0x0000), 0x3DEF);
  EXPECT_EQ(one16(CoreBlit_BlitBrighten16, 0x001F), 0x3DFE);
}

// The packed-word forms must agree with a plain per-channel formula on every channel.
TEST_F(Blit32Test, PackedArithmeticMatchesPerChannelFormula) {
  std::mt19937 rng(1234);
  for (int n = 0; n < 2000; ++n) {
    const uint32_t a = rng() & 0x00FFFFFF, b = rng() & 0x00FFFFFF;
    const uint8_t level = static_cast<uint8_t>(rng());
    const uint32_t d = 255u - level;
    uint32_t mix = 0, qmix = 0, add = 0, mul = 0, fade = 0, white = 0, xf = 0;
    for (int s = 0; s <= 16; s += 8) {
      const uint32_t ca = ch(a, s), cb = ch(b, s);
      mix |= (((ca & 0xFE) + (cb & 0xFE)) >> 1) << s;
      qmix |= ((3 * (ca & 0xFC) + (cb & 0xFC)) >> 2) << s;
      add |= std::min(ca + cb, 255u) << s;
      mul |= ((ca * cb) >> 8) << s;
      fade |= (ca > d ? ca - d : 0) << s;
      white |= std::min(ca + d, 255u) << s;
      xf |= ((ca * (255 - level) + cb * level) >> 8) << s;
    }
    ASSERT_EQ(two32(CoreBlit_BlitMix32, a, b), mix);
    ASSERT_EQ(two32(CoreBlit_BlitQMix32, a, b), qmix);
    ASSERT_EQ(two32(CoreBlit_BlitAdd32, a, b), add);
    ASSERT_EQ(two32(CoreBlit_BlitMul32, a, b), mul);
    uint32_t out = 0, src = a | (rng() & 0xFF000000);  // the top byte does not matter
    CoreBlit_BlitFade32(&out, &src, level, 1);
    ASSERT_EQ(out, fade | 0xFF000000u) << std::hex << a << " level " << int(level);
    CoreBlit_BlitFadeWhite32(&out, &src, level, 1);
    ASSERT_EQ(out, white | 0xFF000000u) << std::hex << a << " level " << int(level);
    CoreBlit_BlitCrossfade32(&out, &a, &b, level, 1);
    ASSERT_EQ(out, xf);
  }
}

TEST_F(Blit16Test, PackedArithmeticMatchesPerChannelFormula) {
  std::mt19937 rng(99);
  for (int n = 0; n < 2000; ++n) {
    const uint16_t a = rng() & 0x7FFF, b = rng() & 0x7FFF;
    const uint8_t level = static_cast<uint8_t>(rng());
    uint32_t r[7] = {};  // mix, qmix, add, mul, fade, fadewhite, crossfade
    for (int s = 0; s <= 10; s += 5) {
      const uint32_t ca = c5(a, s), cb = c5(b, s);
      r[0] |= (((ca & 0x1E) + (cb & 0x1E)) >> 1) << s;
      r[1] |= ((3 * (ca & 0x1C) + (cb & 0x1C)) >> 2) << s;
      r[2] |= std::min(ca + cb, 31u) << s;
      r[3] |= ((ca * cb) >> 5) << s;
      r[4] |= ((ca * level) >> 8) << s;
      r[5] |= std::min(ca + ((255u - level) >> 3), 31u) << s;
      r[6] |= ((ca * (255 - level) + cb * level) >> 8) << s;
    }
    ASSERT_EQ(two16(CoreBlit_BlitMix16, a, b), r[0]);
    ASSERT_EQ(two16(CoreBlit_BlitQMix16, a, b), r[1]);
    ASSERT_EQ(two16(CoreBlit_BlitAdd16, a, b), r[2]);
    ASSERT_EQ(two16(CoreBlit_BlitMul16, a, b), r[3]);
    uint16_t out = 0;
    CoreBlit_BlitFade16(&out, &a, level, 1);
    ASSERT_EQ(out, r[4]);
    CoreBlit_BlitFadeWhite16(&out, &a, level, 1);
    ASSERT_EQ(out, r[5]) << std::hex << a << " level " << int(level);
    CoreBlit_BlitCrossfade16(&out, &a, &b, level, 1);
    ASSERT_EQ(out, r[6]);
  }
}

// The 16-bit forms take their masks from the channel layout, so a 5-6-5 layout works too.
TEST_F(Blit16Test, FollowsAnotherChannelLayout) {
  CoreBlit_Initialise(5, 6, 5, 11, 5, 0);
  EXPECT_EQ(CoreBlit_color24to16(0xFFFFFF), 0xFFFF);
  EXPECT_EQ(two16(CoreBlit_BlitMix16, 0xFFFF, 0x0000), 0x7BEF);
  EXPECT_EQ(two16(CoreBlit_BlitAdd16, 0x07E0, 0x0020), 0x07E0);  // green saturates at 63
  EXPECT_EQ(one16(CoreBlit_BlitDarken16, 0xFFFF), 0x7BEF);
}

TEST_F(Blit32Test, TwoSourceKindsReadBeforeWritingWhenDstIsA) {
  // Long enough for any vector path; dst is the same memory as a.
  const struct {
    const char *name;
    Two32 f;
  } kinds[] = {{"Mix", CoreBlit_BlitMix32},           {"QMix", CoreBlit_BlitQMix32},
               {"Add", CoreBlit_BlitAdd32},           {"Mul", CoreBlit_BlitMul32},
               {"TranspMix", CoreBlit_BlitTranspMix32}, {"TranspAdd", CoreBlit_BlitTranspAdd32}};
  std::mt19937 rng(7);
  std::vector<uint32_t> a(301), b(301);
  for (auto &p : a) p = rng();
  for (auto &p : b) p = rng();
  const auto n = static_cast<int32_t>(a.size());
  for (const auto &k : kinds) {
    // A separate destination that starts as a copy of a must come out the same as the in-place
    // call (the transparent kinds keep dst where b is transparent).
    std::vector<uint32_t> separate = a, inplace = a;
    k.f(separate.data(), a.data(), b.data(), n);
    k.f(inplace.data(), inplace.data(), b.data(), n);
    EXPECT_EQ(inplace, separate) << k.name;
  }
}

TEST_F(Blit32Test, OpacityOfTransparentKinds) {
  // Transp: top byte 0 is transparent, any other top byte is opaque (opaque black included).
  EXPECT_EQ(one32(CoreBlit_BlitTransp32, 0x00FFFFFF, 0x11223344), 0x11223344u);
  EXPECT_EQ(one32(CoreBlit_BlitTransp32, 0xFE000000, 0x11223344), 0xFE000000u);

  struct Case {
    const char *name;
    Two32 f;
    uint32_t b;  // a is 0x00404040, dst starts as kUntouched
    uint32_t want;
  };
  const Case cases[] = {
      {"TranspMix opaque", CoreBlit_BlitTranspMix32, 0xFFC0C0C0, 0x7F808080},
      {"TranspMix transparent", CoreBlit_BlitTranspMix32, 0x00C0C0C0, kUntouched},
      {"TranspAdd opaque", CoreBlit_BlitTranspAdd32, 0x01C0C0C0, 0x00FFFFFF},
      {"TranspMul opaque", CoreBlit_BlitTranspMul32, 0x80808080, 0x00202020},
      {"TranspMul transparent", CoreBlit_BlitTranspMul32, 0x00808080, kUntouched},
      // The quarter-masked forms test b & 0xFCFCFCFC: top byte 1-3 counts as transparent.
      {"TranspQMix top byte 3", CoreBlit_BlitTranspQMix32, 0x03C0C0C0, kUntouched},
      {"TranspQMix top byte 4", CoreBlit_BlitTranspQMix32, 0x04C0C0C0, 0x01606060},
      {"TranspQ3Mix top byte 1", CoreBlit_BlitTranspQ3Mix32, 0x01C0C0C0, kUntouched},
      {"TranspQ3Mix opaque, carry out of bit 31 lost", CoreBlit_BlitTranspQ3Mix32, 0xFCC0C0C0,
       0x3DA0A0A0},
  };
  for (const Case &c : cases) EXPECT_EQ(two32(c.f, 0x00404040, c.b), c.want) << c.name;

  // TranspStretch skips transparent source pixels.
  const uint32_t src[2] = {0x00AAAAAA, 0xFF000001};
  uint32_t dst[4] = {1, 2, 3, 4};
  CoreBlit_BlitTranspStretch32(dst, src, 4, 0, 0x8000);
  EXPECT_EQ(std::vector<uint32_t>(dst, dst + 4),
            (std::vector<uint32_t>{1, 2, 0xFF000001, 0xFF000001}));
}

TEST_F(Blit16Test, OpacityOfTransparentKinds) {
  EXPECT_EQ(one16(CoreBlit_BlitTransp16, 0x0000, 0x1234), 0x1234);
  EXPECT_EQ(one16(CoreBlit_BlitTransp16, 0x0001, 0x1234), 0x0001);
  EXPECT_EQ(two16(CoreBlit_BlitTranspMix16, 0x7FFF, 0x0000, 0x1234), 0x1234);
  EXPECT_EQ(two16(CoreBlit_BlitTranspMix16, 0x7FFF, 0x0001, 0x1234), 0x3DEF);
  EXPECT_EQ(two16(CoreBlit_BlitTranspAdd16, rgb5(30, 0, 0), rgb5(5, 0, 1)), rgb5(31, 0, 1));
  EXPECT_EQ(two16(CoreBlit_BlitTranspMul16, 0x7FFF, 0x0000, 0x1234), 0x1234);
  // Channels all below 4 vanish under the quarter mask: transparent for the quarter forms.
  EXPECT_EQ(two16(CoreBlit_BlitTranspQMix16, 0x7FFF, rgb5(3, 3, 3), 0x1234), 0x1234);
  EXPECT_EQ(two16(CoreBlit_BlitTranspQMix16, rgb5(28, 0, 0), rgb5(4, 0, 0)), rgb5(22, 0, 0));
  EXPECT_EQ(two16(CoreBlit_BlitTranspQ3Mix16, rgb5(28, 0, 0), rgb5(4, 0, 0)), rgb5(10, 0, 0));
  EXPECT_EQ(two16(CoreBlit_BlitTranspQ3Mix16, 0x7FFF, rgb5(0, 3, 0), 0x1234), 0x1234);
}

TEST_F(Blit32Test, StretchSteps) {
  const uint32_t src[4] = {10, 11, 12, 13};
  struct Case {
    int32_t pos, step;
    std::vector<uint32_t> want;
  };
  const Case cases[] = {
      {0, 0x8000, {10, 10, 11, 11, 12, 12}},
      {0, 0x20000, {10, 12}},
      {0x18000, 0x10000, {11, 12, 13}},
      {0x4000, 0x5555, {10, 10, 10, 11, 11, 11}},
  };
  for (const Case &c : cases) {
    std::vector<uint32_t> out(c.want.size());
    CoreBlit_BlitStretch32(out.data(), src, static_cast<int32_t>(out.size()), c.pos, c.step);
    EXPECT_EQ(out, c.want) << "step " << std::hex << c.step;
    std::vector<uint16_t> out16(c.want.size());
    const uint16_t src16[4] = {10, 11, 12, 13};
    CoreBlit_BlitStretch16(out16.data(), src16, static_cast<int32_t>(out16.size()), c.pos, c.step);
    EXPECT_EQ(std::vector<uint32_t>(out16.begin(), out16.end()), c.want);
  }
}

TEST_F(Blit32Test, BiLinearStretchWeights) {
  // Row 0: black, white; row 1: 0x804020, black (pitch 3: the blitter reads one pixel past the
  // sample, so each row carries a copy of its last pixel).
  const uint32_t src[6] = {0x00000000, 0x00FFFFFF, 0x00FFFFFF, 0x00804020, 0x00000000, 0};
  struct Case {
    int32_t xpos, ypos;
    uint32_t want;
  };
  const Case cases[] = {
      {0x00000, 0x0000, 0x00000000},  // fx = fy = 0: p00 exactly
      {0x10000, 0x0000, 0x00FFFFFF},  // fx = fy = 0 on the next column
      {0x08000, 0x0000, 0x007F7F7F},  // halfway along the row
      {0x00000, 0x8000, 0x00402010},  // halfway down
      {0x08000, 0x8000, 0x005F4F47},  // all four: (0 + 255 + c + 0) / 4 per channel
      {0x0C000, 0x0000, 0x00BFBFBF},  // fx = 192
  };
  for (const Case &c : cases) {
    uint32_t out = kUntouched;
    CoreBlit_BlitBiLinearStretch32(&out, src, 1, 3, c.xpos, c.ypos, 0);
    EXPECT_EQ(out, c.want) << std::hex << c.xpos << "," << c.ypos;
  }
  // The fraction steps along the span while ypos stays.
  uint32_t row[3];
  CoreBlit_BlitBiLinearStretch32(row, src, 3, 0, 0, 0, 0x8000);
  EXPECT_EQ(row[1], 0x007F7F7Fu);
  EXPECT_EQ(row[2], 0x00FFFFFFu);
}

TEST_F(Blit16Test, BiLinearStretchWeights) {
  const uint16_t src[6] = {0x0000, 0x7FFF, 0x7FFF, rgb5(16, 8, 4), 0x0000, 0x0000};  // pitch 3
  struct Case {
    int32_t xpos, ypos;
    uint16_t want;
  };
  const Case cases[] = {
      {0x00000, 0x0000, 0x0000},
      {0x10000, 0x0000, 0x7FFF},
      {0x08000, 0x0000, 0x3DEF},
      {0x00000, 0x8000, rgb5(8, 4, 2)},
  };
  for (const Case &c : cases) {
    uint16_t out = 0x5555;
    CoreBlit_BlitBiLinearStretch16(&out, src, 1, 3, c.xpos, c.ypos, 0);
    EXPECT_EQ(out, c.want) << std::hex << c.xpos << "," << c.ypos;
  }
}

TEST_F(Blit32Test, CrossfadeWeightsTotal255) {
  EXPECT_EQ(two32([](uint32_t *d, const uint32_t *a, const uint32_t *b, int32_t n) {
              CoreBlit_BlitCrossfade32(d, a, b, 0, n);
            }, 0x00FFFFFF, 0x00000000),
            0x00FEFEFEu);
  // CrossfadeFast32 picks one of eight fixed weightings from alpha; with a = 0xF8F8F8 and b = 0
  // every channel comes out as 0xF8 * (8 - k) / 8.
  struct Case {
    uint8_t alpha;
    uint32_t k;
  };
  const Case cases[] = {{0, 0},   {31, 0},  {32, 1},  {64, 2},  {96, 3},  {128, 4},
                        {160, 5}, {192, 6}, {224, 7}, {254, 7}, {255, 8}};
  for (const Case &c : cases) {
    const uint32_t a = 0x00F8F8F8, b = 0;
    uint32_t out = kUntouched;
    CoreBlit_BlitCrossfadeFast32(&out, &a, &b, c.alpha, 1);
    EXPECT_EQ(out, 0x010101u * (31 * (8 - c.k))) << "alpha " << int(c.alpha);
  }
  // alpha 255 copies b exactly, top byte included.
  const uint32_t a = 0x11111111, b = 0x89ABCDEF;
  uint32_t out = 0;
  CoreBlit_BlitCrossfadeFast32(&out, &a, &b, 255, 1);
  EXPECT_EQ(out, b);
}

TEST_F(Blit32Test, FadeLevelsAndTopByte) {
  struct Case {
    const char *name;
    bool white;
    uint32_t src;
    uint8_t level;
    uint32_t want;
  };
  const Case cases[] = {
      {"fade level 255 keeps the colour", false, 0x00123456, 255, 0xFF123456},
      {"fade level 0 is black", false, 0x00FFFFFF, 0, 0xFF000000},
      {"fade subtracts and saturates at 0", false, 0x00FF1080, 0x9F, 0xFF9F0020},
      {"fadewhite level 0 is white", true, 0x00000000, 0, 0xFFFFFFFF},
      {"fadewhite adds and saturates at 255", true, 0x00F01080, 0xDF, 0xFFFF30A0},
  };
  for (const Case &c : cases) {
    uint32_t out = 0;
    (c.white ? CoreBlit_BlitFadeWhite32 : CoreBlit_BlitFade32)(&out, &c.src, c.level, 1);
    EXPECT_EQ(out, c.want) << c.name;
  }
}

TEST_F(Blit16Test, FadeForms) {
  struct Case {
    const char *name;
    void (*f)(uint16_t *, const uint16_t *, uint8_t, int32_t);
    uint16_t src;
    uint8_t level;
    uint16_t want;
  };
  const Case cases[] = {
      {"Fade 255 keeps almost all", CoreBlit_BlitFade16, 0x7FFF, 255, rgb5(30, 30, 30)},
      {"Fade 128 halves", CoreBlit_BlitFade16, rgb5(31, 16, 2), 128, rgb5(15, 8, 1)},
      {"Fade16fast 255 keeps all", CoreBlit_BlitFade16fast, 0x7FFF, 255, 0x7FFF},
      {"Fade16fast 128 shifts by 3", CoreBlit_BlitFade16fast, 0x7FFF, 128, rgb5(3, 3, 3)},
      {"Fade16fast 0 is black", CoreBlit_BlitFade16fast, 0x7FFF, 0, 0x0000},
      // FadeWhite saturates each channel at 31 and never spills into its neighbour or bit 15.
      {"FadeWhite 0 of black is white", CoreBlit_BlitFadeWhite16, 0x0000, 0, 0x7FFF},
      {"FadeWhite keeps white", CoreBlit_BlitFadeWhite16, 0x7FFF, 0, 0x7FFF},
      {"FadeWhite blue saturates alone", CoreBlit_BlitFadeWhite16, rgb5(0, 0, 16), 127,
       rgb5(16, 16, 31)},
      {"FadeWhite 255 unchanged", CoreBlit_BlitFadeWhite16, rgb5(1, 2, 3), 255, rgb5(1, 2, 3)},
  };
  for (const Case &c : cases) {
    uint16_t out = 0x5555;
    c.f(&out, &c.src, c.level, 1);
    EXPECT_EQ(out, c.want) << c.name;
  }
}

TEST_F(Blit32Test, AlphawipeThresholdsOnMapBlue) {
  const uint32_t src[4] = {0xA0, 0xA1, 0xA2, 0xA3};
  const uint32_t map[4] = {0x00FFFF00, 0x00000001, 0x000000FF, 0x00000080};  // blue 0, 1, 255, 128
  struct Case {
    uint8_t level;
    std::vector<uint32_t> want;
  };
  const Case cases[] = {
      {0, {0xA0, 7, 7, 7}},
      {128, {0xA0, 0xA1, 7, 0xA3}},
      {255, {0xA0, 0xA1, 0xA2, 0xA3}},
  };
  for (const Case &c : cases) {
    std::vector<uint32_t> dst(4, 7);
    CoreBlit_BlitAlphawipe32(dst.data(), src, map, c.level, 4);
    EXPECT_EQ(dst, c.want) << "level " << int(c.level);
  }
}

TEST_F(Blit16Test, AlphawipeScalesMapBlueTo8Bits) {
  const uint16_t src = 0x1234, map = rgb5(31, 31, 1);  // blue 1 scales to 8
  for (uint8_t level : {0, 7, 8, 255}) {
    uint16_t out = 0x5555;
    CoreBlit_BlitAlphawipe16(&out, &src, &map, level, 1);
    EXPECT_EQ(out, level >= 8 ? 0x1234 : 0x5555) << int(level);
  }
}

TEST_F(Blit32Test, FillsAndTextures) {
  std::vector<uint32_t> span(6, 7);
  CoreBlit_BlitFill32(span.data() + 1, 4, 0xAB123456);
  EXPECT_EQ(span, (std::vector<uint32_t>{7, 0xAB123456, 0xAB123456, 0xAB123456, 0xAB123456, 7}));

  // FillShade: level = (shade >> 16) & 0xFF as a grey, stepping by dshade.
  uint32_t shade[3];
  CoreBlit_BlitFillShade32(shade, 3, 0x00FF8000, -0x00800000);
  EXPECT_EQ(shade[0], 0x00FFFFFFu);
  EXPECT_EQ(shade[1], 0x007F7F7Fu);
  EXPECT_EQ(shade[2], 0x00FFFFFFu);  // 0xFE80... wraps: level byte 0xFF

  // Textures are 256 x 256: u's integer part picks the column and carries into the row past 255.
  std::vector<uint32_t> tex(65536);
  for (size_t i = 0; i < tex.size(); ++i) tex[i] = static_cast<uint32_t>(i);
  uint32_t out[3];
  CoreBlit_BlitFillTexture32(out, tex.data(), 3, 0xFE00, 0x0300, 0x100, 0);
  EXPECT_EQ(std::vector<uint32_t>(out, out + 3), (std::vector<uint32_t>{0x3FE, 0x3FF, 0x400}));
  CoreBlit_BlitFillTexture32(out, tex.data(), 2, 0x0100, 0xFF00, 0, 0x100);  // v wraps
  EXPECT_EQ(std::vector<uint32_t>(out, out + 2), (std::vector<uint32_t>{0xFF01, 0x0001}));
  CoreBlit_BlitFillShadeTexture32(out, tex.data(), 2, 0x200, 0, 0x300, 0x100, 0, 0x100);
  EXPECT_EQ(std::vector<uint32_t>(out, out + 2), (std::vector<uint32_t>{2 * 3, 3 * 4}));
  CoreBlit_BlitFillDualTexture32(out, tex.data(), tex.data(), 1, 0x1000, 0, 0x3000, 0x100, 0, 0,
                                 0, 0);
  EXPECT_EQ(out[0], (0x10u + 0x130u) >> 1);
}

TEST_F(Blit16Test, FillsAndPixels) {
  // Odd and even counts, and nothing written past the span.
  for (int32_t count : {0, 1, 4, 5}) {
    std::vector<uint16_t> span(8, 0x5555);
    CoreBlit_BlitFill16(span.data() + 1, count, 0xFF0000);
    for (int i = 0; i < 8; ++i)
      EXPECT_EQ(span[i], (i >= 1 && i <= count) ? 0x7C00 : 0x5555) << count << ":" << i;
  }
  uint16_t p = 0;
  CoreBlit_BlitPixel16(&p, 0x808080);
  EXPECT_EQ(p, 0x4210);
  EXPECT_EQ(CoreBlit_GetPixel16(&p), 0xFF808080u);
  uint16_t shade[2];
  CoreBlit_BlitFillShade16(shade, 2, 0x00FF0000, -0x00FF0000);
  EXPECT_EQ(shade[0], 0x7FFF);
  EXPECT_EQ(shade[1], 0x0000);
}

// Blur and AntiAlias read their span, never the pixels either side of it: a span that is a
// whole exactly-sized allocation stays inside it (the sanitizer build checks the reads) and the
// end pixels use themselves as the missing neighbour.
TEST_F(Blit32Test, FiltersStayInsideTheirSpan) {
  std::vector<uint32_t> src = {0x00404040, 0x00808080, 0x00C0C0C0};
  std::vector<uint32_t> dst(3);
  CoreBlit_BlitBlur32(dst.data(), src.data(), 0, 0, 3);
  // First pixel: left = itself, right 0x80, up = down = itself.
  EXPECT_EQ(dst[0], 0x00505050u);
  EXPECT_EQ(dst[1], 0x00808080u);
  EXPECT_EQ(dst[2], 0x00B0B0B0u);
  std::vector<uint32_t> one = {0x00FCFCFC}, out(1);
  CoreBlit_BlitBlur32(out.data(), one.data(), 0, 0, 1);
  EXPECT_EQ(out[0], 0x00FCFCFCu);
  CoreBlit_BlitAntiAlias32(out.data(), one.data(), 0, 0, 1);
  EXPECT_EQ(out[0], 0x00FCFCFCu);
}

TEST_F(Blit32Test, AntiAliasEdgeRule) {
  // A 3 x 3 neighbourhood (pitch 3) around the centre pixel 4; the blitter runs on the middle row.
  const uint32_t B = 0x00000000, W = 0x00FFFFFF, G = 0x00808080;
  struct Case {
    const char *name;
    uint32_t up, left, centre, right, down, want;
  };
  const Case cases[] = {
      {"step across and along, centre on the left side", B, B, B, W, W, 0x007F7F7F},
      {"centre on the right side", B, B, W, W, W, 0x007F7F7F},
      {"centre far from both sides", B, B, G, W, W, G},
      {"no vertical step", B, B, B, W, B, B},
      {"no horizontal step", B, W, B, W, W, B},
  };
  for (const Case &c : cases) {
    const uint32_t block[9] = {0, c.up, 0, c.left, c.centre, c.right, 0, c.down, 0};
    // The middle row of the block is the span; its middle pixel is the one under test.
    uint32_t row[3];
    CoreBlit_BlitAntiAlias32(row, block + 3, -3, 3, 3);
    EXPECT_EQ(row[1], c.want) << c.name;
  }
}

TEST_F(Blit16Test, FiltersAndEdgeRule) {
  const uint16_t B = 0x0000, W = 0x7FFF;
  const uint16_t block[9] = {0, B, 0, B, B, W, 0, W, 0};
  uint16_t row[3];
  CoreBlit_BlitAntiAlias16(row, block + 3, -3, 3, 3);
  EXPECT_EQ(row[1], 0x3DEF);
  const uint16_t grey[9] = {0, B, 0, B, rgb5(16, 16, 16), W, 0, W, 0};
  CoreBlit_BlitAntiAlias16(row, grey + 3, -3, 3, 3);
  EXPECT_EQ(row[1], rgb5(16, 16, 16));

  std::vector<uint16_t> src = {rgb5(4, 8, 12), rgb5(8, 8, 8), rgb5(12, 8, 4)};
  std::vector<uint16_t> dst(3);
  CoreBlit_BlitBlur16(dst.data(), src.data(), 0, 0, 3);
  EXPECT_EQ(dst[0], rgb5(5, 8, 11));
  EXPECT_EQ(dst[1], rgb5(8, 8, 8));
  EXPECT_EQ(dst[2], rgb5(11, 8, 5));
}

}  // namespace
