// Whole-bitmap operations, the channel layout and the colour conversions, in both pixel depths.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "graphics/bitmap.h"
#include "runtime/coremem.h"

namespace {

// Resets to the 32-bit start-up state first, so a call with false also undoes a 16-bit depth left
// by an earlier step. For 16-bit it sets the flag and bpp, then lays out 5-5-5 channels with red
// at bit 10, green at 5 and blue at 0.
void set_depth(bool sixteen) {
  ZVL_bitmap_reset();
  if (sixteen) {
    ZVL_video.flags = ZVL_VIDEO_16BIT;
    ZVL_video.bpp = 16;
    CoreBlit_Initialise(5, 5, 5, 10, 5, 0);
  }
}

// A bitmap of the current depth holding the given raw pixels, freed by the fixture.
class BitmapTest : public ::testing::Test {
 protected:
  void SetUp() override { ZVL_bitmap_reset(); }
  // Deleting prints a message, so stdout is captured and dropped while every bitmap the test made
  // is freed. The reset afterwards returns the depth to 32-bit for the next test.
  void TearDown() override {
    testing::internal::CaptureStdout();
    for (ZVL_Bitmap &b : made_) ZVL_DeleteBitmap(&b);
    testing::internal::GetCapturedStdout();
    ZVL_bitmap_reset();
  }

  // Pads the given pixels to w * h by repeating the last one, or zero when none are given, so {A}
  // fills the whole bitmap with A. It copies 4 bytes per pixel, so it is only meant for the 32-bit
  // depth.
  ZVL_Bitmap &make32(int32_t w, int32_t h, std::vector<uint32_t> pixels) {
    made_.emplace_back();
    ZVL_CreateBitmap(w, h, &made_.back());
    pixels.resize(static_cast<size_t>(w * h), pixels.empty() ? 0 : pixels.back());
    std::memcpy(made_.back().data, pixels.data(), pixels.size() * 4);
    return made_.back();
  }
  // Same padding as make32, copying 2 bytes per pixel, for the 16-bit depth.
  ZVL_Bitmap &make16(int32_t w, int32_t h, std::vector<uint16_t> pixels) {
    made_.emplace_back();
    ZVL_CreateBitmap(w, h, &made_.back());
    pixels.resize(static_cast<size_t>(w * h), pixels.empty() ? 0 : pixels.back());
    std::memcpy(made_.back().data, pixels.data(), pixels.size() * 2);
    return made_.back();
  }
  // Copies numpixels pixels out so a whole bitmap can be compared as one vector.
  static std::vector<uint32_t> px32(const ZVL_Bitmap &b) {
    const auto *p = static_cast<const uint32_t *>(b.data);
    return {p, p + b.numpixels};
  }
  static std::vector<uint16_t> px16(const ZVL_Bitmap &b) {
    const auto *p = static_cast<const uint16_t *>(b.data);
    return {p, p + b.numpixels};
  }

  // A deque, because emplace_back on a deque keeps references to earlier elements valid, and tests
  // hold several returned references at once.
  std::deque<ZVL_Bitmap> made_;
};

TEST_F(BitmapTest, InitialiseDerivesMasksAndResetRestores32Bit) {
  struct Case {
    int32_t bits, rs, gs, bs;
    int32_t redmask, greenmask, bluemask;
  };
  // Each mask is ((1 << bits) - 1) << shift, e.g. 0x1F << 10 = 0x7C00; the third case shows the
  // shifts need not run from red down to blue.
  const Case cases[] = {{5, 10, 5, 0, 0x7C00, 0x03E0, 0x001F},
                        {8, 16, 8, 0, 0xFF0000, 0xFF00, 0x00FF},
                        {4, 0, 4, 8, 0x000F, 0x00F0, 0x0F00}};
  for (const Case &c : cases) {
    CoreBlit_Initialise(c.bits, c.bits, c.bits, c.rs, c.gs, c.bs);
    EXPECT_EQ(coreblit_redmask, c.redmask);
    EXPECT_EQ(coreblit_greenmask, c.greenmask);
    EXPECT_EQ(coreblit_bluemask, c.bluemask);
    EXPECT_EQ(coreblit_blueshift, c.bs);
  }
  // Setting the flag directly and then resetting checks that reset clears it and restores the
  // 8-8-8 layout.
  ZVL_video.flags = ZVL_VIDEO_16BIT;
  ZVL_bitmap_reset();
  EXPECT_EQ(ZVL_video.flags, 0u);
  EXPECT_EQ(ZVL_video.bpp, 32u);
  EXPECT_EQ(coreblit_redbits, 8);
  EXPECT_EQ(coreblit_redmask, 0xFF0000);
}

// Conversion to 5-5-5 keeps the top 5 bits of each channel: for 0xFF123456, red 0x12 >> 3 = 2,
// green 0x34 >> 3 = 6 and blue 0x56 >> 3 = 10 give 0x0800 | 0x00C0 | 0x000A = 0x08CA.
TEST_F(BitmapTest, ConversionsIn555) {
  set_depth(true);
  const struct {
    uint32_t colour;
    uint16_t pixel;
  } to16[] = {{0xFFFFFF, 0x7FFF}, {0xFF0000, 0x7C00}, {0x00FF00, 0x03E0},
              {0x0000FF, 0x001F}, {0x808080, 0x4210}, {0x070707, 0x0000},
              {0xFF123456, 0x08CA}};  // the top byte of a colour is ignored
  for (const auto &c : to16) EXPECT_EQ(CoreBlit_color24to16(c.colour), c.pixel) << std::hex << c.colour;

  // Back to 24-bit each channel is shifted left 3 with an opaque top byte, so 31 becomes 0xF8 and
  // white round-trips to 0xFFF8F8F8.
  const struct {
    uint32_t pixel, colour;
  } to24[] = {{0x7FFF, 0xFFF8F8F8}, {0x4210, 0xFF808080}, {0x0000, 0xFF000000},
              {0x001F, 0xFF0000F8}, {0xFFFF, 0xFFF8F8F8}};  // bit 15 carries no colour
  for (const auto &c : to24) EXPECT_EQ(CoreBlit_color16to24(c.pixel), c.colour) << std::hex << c.pixel;

  EXPECT_EQ(CoreBlit_color16to24(CoreBlit_color24to16(0xFFFFFF)), 0xFFF8F8F8u);
  // INT32_MIN + 1 is the most negative value whose negation still fits in int32_t.
  for (int32_t v : {0, 5, -5, 765, -765, INT32_MIN + 1}) EXPECT_EQ(abscolor(v), v < 0 ? -v : v);
}

// 128 x 64 = 8192 pixels, so the byte size is 16384 at 2 bytes per pixel and 32768 at 4.
TEST_F(BitmapTest, CreateSizesByDepthAndDeleteTwicePrintsOnce) {
  for (bool sixteen : {false, true}) {
    set_depth(sixteen);
    const uint32_t before = g_mem_in_use;
    ZVL_Bitmap b;
    ASSERT_NE(ZVL_CreateBitmap(128, 64, &b), nullptr);
    EXPECT_EQ(b.width, 128);
    EXPECT_EQ(b.height, 64);
    EXPECT_EQ(b.numpixels, 8192);
    EXPECT_EQ(b.size, sixteen ? 16384 : 32768);
    EXPECT_GE(g_mem_in_use - before, static_cast<uint32_t>(b.size));
    // New storage starts black.
    const auto *bytes = static_cast<const uint8_t *>(b.data);
    EXPECT_TRUE(std::all_of(bytes, bytes + b.size, [](uint8_t v) { return v == 0; }));

    testing::internal::CaptureStdout();
    ZVL_DeleteBitmap(&b);
    // The second delete of the same bitmap prints nothing; after the first, data is null while
    // width and size are kept.
    ZVL_DeleteBitmap(&b);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "deleting bitmap\n");
    EXPECT_EQ(b.data, nullptr);
    EXPECT_EQ(b.width, 128);
    EXPECT_EQ(b.size, sixteen ? 16384 : 32768);
    EXPECT_EQ(g_mem_in_use, before);
  }
}

TEST_F(BitmapTest, CreateRefusesNegativeOrOverflowingSizes) {
  const struct {
    int32_t w, h;
  } cases[] = {{-1, 10}, {10, -1}, {65536, 65536}, {INT32_MAX, 2}, {30000, 30000}};
  for (const auto &c : cases) {
    // The fields are width, height, size, numpixels, data. They start non-zero, with a non-null
    // data pointer, so the test can see that a refused create clears them.
    ZVL_Bitmap b{5, 5, 100, 25, &b};
    testing::internal::CaptureStdout();
    EXPECT_EQ(ZVL_CreateBitmap(c.w, c.h, &b), nullptr);
    EXPECT_NE(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(b.data, nullptr);
    EXPECT_EQ(b.size, 0);
    EXPECT_EQ(b.numpixels, 0);
  }
}

TEST_F(BitmapTest, ClearAndFillInBothDepths) {
  set_depth(false);
  ZVL_Bitmap &b32 = make32(3, 2, {0x11111111});
  ZVL_ClearColorBitmap(b32, 0xAB123456);  // 32-bit keeps the colour exactly, top byte too
  EXPECT_EQ(px32(b32), std::vector<uint32_t>(6, 0xAB123456));
  ZVL_ClearBitmap(b32);
  EXPECT_EQ(px32(b32), std::vector<uint32_t>(6, 0));

  set_depth(true);
  ZVL_Bitmap &b16 = make16(3, 3, {0x1111});
  // 0x808080 becomes 16 in each 5-bit channel: 16 << 10 | 16 << 5 | 16 = 0x4210.
  ZVL_ClearColorBitmap(b16, 0x808080);
  EXPECT_EQ(px16(b16), std::vector<uint16_t>(9, 0x4210));
  ZVL_ClearBitmap(b16);
  EXPECT_EQ(px16(b16), std::vector<uint16_t>(9, 0));

  // A bitmap without storage is left alone, silently.
  ZVL_Bitmap gone;
  // Created and then deleted, so it keeps its size but has null data.
  ZVL_CreateBitmap(4, 4, &gone);
  testing::internal::CaptureStdout();
  ZVL_DeleteBitmap(&gone);
  testing::internal::GetCapturedStdout();
  testing::internal::CaptureStdout();
  ZVL_ClearBitmap(gone);
  ZVL_ClearColorBitmap(gone, 0xFFFFFF);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST_F(BitmapTest, CopyComparesByteSizesOnly) {
  ZVL_Bitmap &src = make32(64, 128, {});
  // Each pixel holds its own index, so a copy that put pixels in another order would show up.
  for (int32_t i = 0; i < src.numpixels; ++i) static_cast<uint32_t *>(src.data)[i] = i;
  // 128 x 64 has the same 32768 bytes as 64 x 128, so the copy goes ahead and keeps the
  // destination's width; 64 x 127 differs and is skipped without a message.
  ZVL_Bitmap &same_bytes = make32(128, 64, {7});
  ZVL_Bitmap &other = make32(64, 127, {7});
  testing::internal::CaptureStdout();
  ZVL_CopyBitmap(src, same_bytes);
  ZVL_CopyBitmap(src, other);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(px32(same_bytes), px32(src));
  EXPECT_EQ(same_bytes.width, 128);
  EXPECT_EQ(px32(other), std::vector<uint32_t>(other.numpixels, 7));

  ZVL_Bitmap empty{64, 128, 32768, 8192, nullptr};
  testing::internal::CaptureStdout();
  // Null data on either side prints one message for each call.
  ZVL_CopyBitmap(empty, src);
  ZVL_CopyBitmap(src, empty);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "bitmap has no data\nbitmap has no data\n");
}

// Weights of 77, 150 and 29 over 256: pure red gives 255 * 77 >> 8 = 76 = 0x4C and pure blue gives
// 7395 >> 8 = 28 = 0x1C.
TEST_F(BitmapTest, GreyIsLumaWithOpaqueTopByte) {
  ZVL_Bitmap &src = make32(5, 1, {0x00FFFFFF, 0x00000000, 0x00FF0000, 0x0000FF00, 0x000000FF});
  ZVL_Bitmap &dst = make32(5, 1, {});
  ZVL_GreyBitmap(src, dst);
  // (77 r + 150 g + 29 b) >> 8
  EXPECT_EQ(px32(dst), (std::vector<uint32_t>{0xFFFFFFFF, 0xFF000000, 0xFF4C4C4C, 0xFF959595,
                                              0xFF1C1C1C}));
  // A smaller source is only read as far as it goes.
  ZVL_Bitmap &small = make32(2, 1, {0x00FFFFFF});
  ZVL_Bitmap &big = make32(4, 1, {5});
  ZVL_GreyBitmap(small, big);
  EXPECT_EQ(px32(big), (std::vector<uint32_t>{0xFFFFFFFF, 0xFFFFFFFF, 5, 5}));

  // In 16-bit depth the grey conversion leaves dst as it was.
  set_depth(true);
  ZVL_Bitmap &s16 = make16(2, 1, {0x7FFF});
  ZVL_Bitmap &d16 = make16(2, 1, {0x1234});
  ZVL_GreyBitmap(s16, d16);
  EXPECT_EQ(px16(d16), std::vector<uint16_t>(2, 0x1234));
}

TEST_F(BitmapTest, BlendModes) {
  const uint32_t A = 0x00F08010, B = 0x00204020, kept = 0x0BADF00D;
  struct Case {
    uint8_t mode;
    uint32_t want;
  };
  // Mode 1 averages, (0xF0 + 0x20) / 2 = 0x88; mode 2 adds and saturates, 0xF0 + 0x20 becomes
  // 0xFF; mode 3 multiplies, 0xF0 * 0x20 >> 8 = 0x1E; mode 4 weighs A three to one, (3 * 0xF0 +
  // 0x20) / 4 = 0xBC; mode 5 weighs B three to one, (0xF0 + 3 * 0x20) / 4 = 0x54.
  const Case cases[] = {
      {0, A},          {1, 0x00886018}, {2, 0x00FFC030}, {3, 0x001E2002}, {4, 0x00BC7014},
      {5, 0x0054501C}, {6, 0x00784008}, {7, 0x7FF7BF87}, {8, kept},       {255, kept},
  };
  for (const Case &c : cases) {
    ZVL_Bitmap &s1 = make32(2, 2, {A});
    ZVL_Bitmap &s2 = make32(2, 2, {B});
    ZVL_Bitmap &d = make32(4, 1, {kept});  // same byte size, other shape
    ZVL_BlendBitmap(s1, s2, d, c.mode);
    EXPECT_EQ(px32(d), std::vector<uint32_t>(4, c.want)) << "mode " << int(c.mode);
  }
  // Mismatched sizes or a second source too small to read: dst unchanged.
  ZVL_Bitmap &s1 = make32(2, 2, {A});
  ZVL_Bitmap &small = make32(1, 1, {B});
  ZVL_Bitmap &d = make32(2, 2, {kept});
  ZVL_Bitmap &wrong = make32(3, 1, {kept});
  // A 3 x 1 destination is 12 bytes against 16, and it is left unchanged for every mode from 0 to
  // 7.
  for (uint8_t mode = 0; mode < 8; ++mode) {
    ZVL_BlendBitmap(s1, s1, wrong, mode);
    EXPECT_EQ(px32(wrong), std::vector<uint32_t>(3, kept)) << int(mode);
  }
  for (uint8_t mode = 1; mode <= 5; ++mode) {
    ZVL_BlendBitmap(s1, small, d, mode);
    EXPECT_EQ(px32(d), std::vector<uint32_t>(4, kept)) << int(mode);
  }
  // 5-5-5 white mixed with black gives 15 per channel, 0x3DEF; adding black to white gives white.
  set_depth(true);
  ZVL_Bitmap &w = make16(2, 1, {0x7FFF});
  ZVL_Bitmap &k = make16(2, 1, {0x0000});
  ZVL_Bitmap &out = make16(2, 1, {0x1234});
  ZVL_BlendBitmap(w, k, out, 1);
  EXPECT_EQ(px16(out), std::vector<uint16_t>(2, 0x3DEF));
  ZVL_BlendBitmap(k, w, out, 2);
  EXPECT_EQ(px16(out), std::vector<uint16_t>(2, 0x7FFF));
}

TEST_F(BitmapTest, FadeModes) {
  const uint32_t S = 0x00FF8040, D = 0x00204060;
  struct Case {
    uint8_t mode, level;
    uint32_t want;
  };
  // At level 0xBF the fade subtracts 255 - 0xBF = 0x40 from each channel, and the result has an
  // opaque top byte. Crossfade at level 0 gives dst * 255 >> 8, e.g. 0x20 becomes 0x1F.
  const Case cases[] = {
      {0, 0xBF, 0xFFBF4000},  // Fade: subtract 0x40 per channel
      {1, 0xBF, 0xFFFFC080},  // FadeWhite: add 0x40 per channel
      {2, 0, 0x001F3F5F},     // Crossfade: all dst (weights total 255)
      {2, 255, 0x00FE7F3F},   // all src
      {3, 0x40, S},           // wipe: src's own blue 0x40 <= level
      {3, 0x3F, D},
      {4, 0x80, D},
  };
  for (const Case &c : cases) {
    ZVL_Bitmap &src = make32(3, 1, {S});
    ZVL_Bitmap &dst = make32(3, 1, {D});
    ZVL_FadeBitmap(src, dst, c.level, c.mode);
    EXPECT_EQ(px32(dst), std::vector<uint32_t>(3, c.want)) << int(c.mode) << "/" << int(c.level);
  }
  ZVL_Bitmap &src = make32(3, 1, {S});
  ZVL_Bitmap &dst = make32(2, 1, {D});
  testing::internal::CaptureStdout();
  // Pixel counts of 3 and 2 differ, so the call prints the message and leaves dst as it was.
  ZVL_FadeBitmap(src, dst, 0, 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "bitmap has no data\n");
  EXPECT_EQ(px32(dst), std::vector<uint32_t>(2, D));

  set_depth(true);
  ZVL_Bitmap &s16 = make16(2, 1, {0x0000});
  ZVL_Bitmap &d16 = make16(2, 1, {0x1234});
  // FadeWhite at level 0 turns 16-bit black into white.
  ZVL_FadeBitmap(s16, d16, 0, 1);
  EXPECT_EQ(px16(d16), std::vector<uint16_t>(2, 0x7FFF));
}

TEST_F(BitmapTest, CrossfadeAndWipe) {
  ZVL_Bitmap &a = make32(4, 1, {0x00FFFFFF});
  ZVL_Bitmap &b = make32(4, 1, {0x00000000});
  ZVL_Bitmap &d = make32(2, 2, {7});
  // The 4 x 1 sources and the 2 x 2 destination hold the same number of pixels. At level 0, 255 *
  // 255 >> 8 = 0xFE; at level 128, 255 * 127 >> 8 = 0x7E.
  ZVL_CrossfadeBitmap(a, b, d, 0);
  EXPECT_EQ(px32(d), std::vector<uint32_t>(4, 0x00FEFEFE));
  ZVL_CrossfadeBitmap(a, b, d, 128);
  EXPECT_EQ(px32(d), std::vector<uint32_t>(4, 0x007E7E7E));

  ZVL_Bitmap &small = make32(1, 1, {0});
  testing::internal::CaptureStdout();
  // A source smaller than the destination, on either side, prints the message and leaves d
  // unchanged.
  ZVL_CrossfadeBitmap(a, small, d, 0);
  ZVL_CrossfadeBitmap(small, a, d, 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "bitmap has no data\nbitmap has no data\n");
  EXPECT_EQ(px32(d), std::vector<uint32_t>(4, 0x007E7E7E));

  // The wipe copies src where the map's blue is at most level, step by step.
  ZVL_Bitmap &src = make32(4, 1, {0xAA});
  ZVL_Bitmap &map = make32(4, 1, {});
  ZVL_Bitmap &dst = make32(4, 1, {1});
  // The map's blue values are 0, 80, 160 and 240, with red set so that only blue decides; level
  // 100 copies the first two pixels.
  for (int i = 0; i < 4; ++i) static_cast<uint32_t *>(map.data)[i] = 0x00FF0000u | (i * 80);
  ZVL_AlphawipeBitmap(src, map, dst, 100);
  EXPECT_EQ(px32(dst), (std::vector<uint32_t>{0xAA, 0xAA, 1, 1}));
  ZVL_AlphawipeBitmap(src, small, dst, 255);  // map too small: nothing
  EXPECT_EQ(px32(dst), (std::vector<uint32_t>{0xAA, 0xAA, 1, 1}));
  ZVL_AlphawipeBitmap(src, map, dst, 255);
  EXPECT_EQ(px32(dst), std::vector<uint32_t>(4, 0xAA));
}

}  // namespace
