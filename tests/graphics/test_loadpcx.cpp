// PCX reader: repeat and literal bytes, repeats across line and plane ends, 24-bit planes, padded
// odd widths, large files, and 16-bit mode.
#include <gtest/gtest.h>

#include "load_fixtures.h"

namespace {

using namespace imgtest;

class PcxTest : public LoadTest {};

// Run-length encoding of values one at a time: a literal byte below 0xC0, else a repeat of one.
void put_pcx_values(Bytes &b, const std::vector<uint32_t> &values) {
  for (uint32_t v : values) {
    if (v >= 0xC0) put8(b, 0xC1);
    put8(b, v);
  }
}

TEST_F(PcxTest, RepeatAndLiteralBytes) {
  // 0xC0 0x05 writes nothing, 0xC3 0x05 writes 5 three times, 0x3F writes 0x3F once.
  Bytes b = pcx_header(5, 1, 1);
  append(b, {0xC0, 0x05, 0xC3, 0x05, 0x3F, 0x01});
  append(b, pcx_palette());
  ASSERT_EQ(load(ZVL_LoadPCXMemory, b), 1);
  EXPECT_EQ(printed, "width: 5, height: 1, bpp: 8\n");
  const uint32_t expect[5] = {5, 5, 5, 0x3F, 1};
  for (int x = 0; x < 5; ++x) EXPECT_EQ(px(x, 0), pcx_palette_colour(expect[x])) << x;
}

TEST_F(PcxTest, RepeatsRunOnIntoTheNextLine) {
  Bytes b = pcx_header(3, 2, 1);
  append(b, {0xC4, 0x07, 0x02, 0x03});
  append(b, pcx_palette());
  ASSERT_EQ(load(ZVL_LoadPCXMemory, b), 1);
  const uint32_t expect[2][3] = {{7, 7, 7}, {7, 2, 3}};
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) EXPECT_EQ(px(x, y), pcx_palette_colour(expect[y][x])) << x << "," << y;
}

TEST_F(PcxTest, TwentyFourBitPlanesAndRepeatsAcrossPlanes) {
  // Row 0: red 0x10, then a repeat of 4 that ends the red line and starts the green line, green
  // 0x30, blue repeated 3 times. Row 1: one repeat of 9 covers all three planes. No palette.
  Bytes b = pcx_header(3, 2, 3);
  append(b, {0x10, 0xC4, 0x20, 0x30, 0xC3, 0x40, 0xC9, 0x50});
  ASSERT_EQ(load(ZVL_LoadPCXMemory, b), 1);
  EXPECT_EQ(printed, "width: 3, height: 2, bpp: 24\n");
  EXPECT_EQ(px(0, 0), 0xFF102040u);
  EXPECT_EQ(px(1, 0), 0xFF202040u);
  EXPECT_EQ(px(2, 0), 0xFF203040u);
  for (int x = 0; x < 3; ++x) EXPECT_EQ(px(x, 1), 0xFF505050u);
}

TEST_F(PcxTest, OddWidthPaddedLinesDropTheirPadding) {
  // Width 3 stored with 4 bytes per line: the fourth value of each line is padding.
  Bytes b = pcx_header(3, 2, 1, 4);
  append(b, {1, 2, 3, 99, 4, 5, 6, 99});
  append(b, pcx_palette());
  ASSERT_EQ(load(ZVL_LoadPCXMemory, b), 1);
  for (int x = 0; x < 3; ++x) {
    EXPECT_EQ(px(x, 0), pcx_palette_colour(1 + x));
    EXPECT_EQ(px(x, 1), pcx_palette_colour(4 + x));
  }
}

TEST_F(PcxTest, WholeScreenPicturesBeyondSixtyFourKilobytes) {
  // Window end (319, 199). The 24-bit picture stored one value per byte or pair is about 200 KB,
  // so positions pass 65535; every pixel must still come out.
  struct Case {
    uint32_t planes;
  } cases[] = {{1}, {3}};
  for (const Case &c : cases) {
    Bytes b = pcx_header(320, 200, c.planes);
    std::vector<uint32_t> values;
    for (uint32_t y = 0; y < 200; ++y)
      for (uint32_t p = 0; p < c.planes; ++p)
        for (uint32_t x = 0; x < 320; ++x) values.push_back((x + y + 85 * p) & 0xFF);
    put_pcx_values(b, values);
    if (c.planes == 1) append(b, pcx_palette());
    if (c.planes == 3) {
      ASSERT_GT(b.size(), 65536u);
    }
    ASSERT_EQ(load(ZVL_LoadPCXMemory, b), 1);
    ASSERT_EQ(bm.width, 320);
    ASSERT_EQ(bm.height, 200);
    for (int y : {0, 101, 199}) {
      for (int x : {0, 200, 319}) {
        const uint32_t v = (x + y) & 0xFF;
        const uint32_t expect = c.planes == 1
                                    ? pcx_palette_colour(v)
                                    : 0xFF000000u | v << 16 | ((v + 85) & 0xFF) << 8 | ((v + 170) & 0xFF);
        EXPECT_EQ(px(x, y), expect) << c.planes << " planes at " << x << "," << y;
      }
    }
  }
}

TEST_F(PcxTest, SixteenBitModeStoresConvertedPixels) {
  set_depth16(true);
  Bytes b = pcx_header(1, 1, 3);
  append(b, {0xC1, 0xFF, 0x00, 0x00});
  ASSERT_EQ(load(ZVL_LoadPCXMemory, b), 1);
  EXPECT_EQ(bm.size, 2);
  EXPECT_EQ(px(0, 0), 0x7C00u);
}

}  // namespace
