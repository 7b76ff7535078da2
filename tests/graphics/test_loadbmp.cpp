// BMP reader: every pixel depth, bit fields with and without masks, row order by the sign of
// the height, row padding, colour table placement, and 16-bit mode.
#include <gtest/gtest.h>

#include "load_fixtures.h"

namespace {

using namespace imgtest;

class BmpTest : public LoadTest {};

// A BMP with `between` (masks, rest of a larger header, colour table) right after the 54-byte
// headers, pixel data right after that, and the given file rows each padded to whole 32-bit
// words (the last row too unless `pad_last` is false).
Bytes bmp_file(BmpSpec s, const Bytes &between, const std::vector<Bytes> &rows, bool pad_last = true) {
  s.offset = 54 + static_cast<uint32_t>(between.size());
  Bytes b = bmp_header(s);
  append(b, between);
  for (size_t i = 0; i < rows.size(); ++i) {
    append(b, rows[i]);
    if (pad_last || i + 1 < rows.size())
      while ((b.size() - s.offset) % 4 != 0) put8(b, 0xEE);
  }
  return b;
}

Bytes colour_table(const std::vector<uint32_t> &rgb) {
  Bytes b;
  for (uint32_t c : rgb) {
    put8(b, c);
    put8(b, c >> 8);
    put8(b, c >> 16);
    put8(b, 0);
  }
  return b;
}

TEST_F(BmpTest, EveryDepthDecodesOneRow) {
  std::vector<uint32_t> grey16;
  for (uint32_t i = 0; i < 16; ++i) grey16.push_back(0x111111 * i);
  struct Case {
    const char *what;
    uint32_t bpp, compression, colours;
    std::vector<uint32_t> table;
    Bytes row;
    std::vector<uint32_t> expect;
  } cases[] = {
      {"1-bit: set bits black, clear bits white, table ignored", 1, 0, 2, {0x000000, 0xFFFFFF},
       {0xB0, 0x40},
       {0, ~0u, 0, 0, ~0u, ~0u, ~0u, ~0u, ~0u, 0}},
      {"4-bit: high nibble first, 0 colours means 16", 4, 0, 0, grey16, {0x1F, 0x20},
       {0xFF111111u, 0xFFFFFFFFu, 0xFF222222u}},
      {"8-bit: index past the colours used is 0", 8, 0, 3, {0x102030, 0x405060, 0x708090},
       {2, 5, 0},
       {0xFF708090u, 0u, 0xFF102030u}},
      {"15-bit 5-5-5", 15, 0, 0, {}, {0xFF, 0x7F}, {0xFFF8F8F8u}},
      {"16-bit 5-5-5", 16, 0, 0, {}, {0x00, 0x0F}, {0xFF18C000u}},
      {"16-bit bit fields without masks: 4-4-4", 16, 3, 0, {}, {0x00, 0x0F, 0x5A, 0xF0},
       {0xFFF00000u, 0xFF0050A0u}},
      {"24-bit blue green red", 24, 0, 0, {}, {0x11, 0x22, 0x33}, {0xFF332211u}},
      {"32-bit keeps the file's alpha", 32, 0, 0, {}, {0x11, 0x22, 0x33, 0x44}, {0x44332211u}},
      {"32-bit bit fields without masks: alpha blue green red", 32, 3, 0, {},
       {0x44, 0x11, 0x22, 0x33},
       {0x44332211u}},
  };
  for (const Case &c : cases) {
    BmpSpec s;
    s.width = static_cast<int32_t>(c.expect.size());
    s.bpp = c.bpp;
    s.compression = c.compression;
    s.colours = c.colours;
    ASSERT_EQ(load(ZVL_LoadBMPMemory, bmp_file(s, colour_table(c.table), {c.row})), 1) << c.what;
    ASSERT_EQ(bm.width, s.width) << c.what;
    ASSERT_EQ(bm.height, 1) << c.what;
    for (size_t x = 0; x < c.expect.size(); ++x) EXPECT_EQ(px(static_cast<int>(x), 0), c.expect[x]) << c.what << " x=" << x;
  }
}

TEST_F(BmpTest, HeightSignChoosesTheRowOrder) {
  // Two file rows of a 2-pixel 24-bit picture (6 bytes + 2 padding each).
  const std::vector<Bytes> rows = {{1, 0, 0, 2, 0, 0}, {3, 0, 0, 4, 0, 0}};
  for (int32_t height : {2, -2}) {
    BmpSpec s;
    s.width = 2;
    s.height = height;
    ASSERT_EQ(load(ZVL_LoadBMPMemory, bmp_file(s, {}, rows)), 1);
    ASSERT_EQ(bm.height, 2);
    const uint32_t top_first = height < 0 ? 1 : 3;
    EXPECT_EQ(px(0, 0), 0xFF000000u | top_first) << height;
    EXPECT_EQ(px(1, 0), 0xFF000000u | (top_first + 1)) << height;
    EXPECT_EQ(px(0, 1), 0xFF000000u | (4 - top_first)) << height;
  }
}

TEST_F(BmpTest, RowsArePaddedToWholeWordsButTheLastRowNeedNotBe) {
  // Width 1 at 24 bits: row length 4, the fourth byte is padding (0xEE) and must not shift the
  // next row. The file ends right after the last row's pixel.
  BmpSpec s;
  s.height = 3;
  const Bytes file = bmp_file(s, {}, {{0x01, 0x02, 0x03}, {0x04, 0x05, 0x06}, {0x07, 0x08, 0x09}}, false);
  ASSERT_EQ(file.size(), 54u + 4 + 4 + 3);
  ASSERT_EQ(load(ZVL_LoadBMPMemory, file), 1);
  EXPECT_EQ(px(0, 2), 0xFF030201u);
  EXPECT_EQ(px(0, 1), 0xFF060504u);
  EXPECT_EQ(px(0, 0), 0xFF090807u);
}

TEST_F(BmpTest, FifteenBitRowsTakeTwoBytesPerPixel) {
  // 17 pixels of 15 bits are 34 bytes, padded to 36: the second row starts there.
  BmpSpec s;
  s.width = 17;
  s.height = -2;
  s.bpp = 15;
  Bytes row0, row1;
  for (int x = 0; x < 17; ++x) put16(row0, 0x001F), put16(row1, 0x7C00);
  ASSERT_EQ(load(ZVL_LoadBMPMemory, bmp_file(s, {}, {row0, row1})), 1);
  EXPECT_EQ(px(16, 0), 0xFF0000F8u);
  EXPECT_EQ(px(0, 1), 0xFFF80000u);
  EXPECT_EQ(px(16, 1), 0xFFF80000u);
}

TEST_F(BmpTest, BitFieldMasksOfTheFileAreUsed) {
  struct Case {
    const char *what;
    uint32_t bpp, headersize;
    std::vector<uint32_t> masks;  // red, green, blue[, alpha]
    Bytes pixels;
    std::vector<uint32_t> expect;
  } cases[] = {
      {"16-bit 5-6-5", 16, 40, {0xF800, 0x07E0, 0x001F}, {0x00, 0xF8, 0xE0, 0x07, 0x1F, 0x00},
       {0xFFF80000u, 0xFF00FC00u, 0xFF0000F8u}},
      {"16-bit 4-4-4 masks give the fixed layout", 16, 40, {0x0F00, 0x00F0, 0x000F}, {0x00, 0x0F},
       {0xFFF00000u}},
      {"16-bit masks that are not runs of bits fall back to 4-4-4", 16, 40,
       {0xF0F0, 0x0A00, 0x0005}, {0x00, 0x0F},
       {0xFFF00000u}},
      {"32-bit x-r-g-b: alpha from the bits no mask covers", 32, 40,
       {0x00FF0000, 0x0000FF00, 0x000000FF}, {0x11, 0x22, 0x33, 0x44},
       {0x44332211u}},
      {"32-bit header with a zero alpha mask is opaque", 32, 124,
       {0x00FF0000, 0x0000FF00, 0x000000FF, 0}, {0x11, 0x22, 0x33, 0x44},
       {0xFF332211u}},
      {"32-bit a-b-g-r from the header's masks", 32, 56,
       {0x000000FF, 0x0000FF00, 0x00FF0000, 0xFF000000}, {0x11, 0x22, 0x33, 0x44},
       {0x44112233u}},
  };
  for (const Case &c : cases) {
    BmpSpec s;
    s.bpp = c.bpp;
    s.compression = 3;
    s.headersize = c.headersize;
    s.width = static_cast<int32_t>(c.expect.size());
    Bytes between;
    for (uint32_t m : c.masks) put32(between, m);
    while (between.size() + 40 < c.headersize) put8(between, 0);
    ASSERT_EQ(load(ZVL_LoadBMPMemory, bmp_file(s, between, {c.pixels})), 1) << c.what;
    for (size_t x = 0; x < c.expect.size(); ++x) EXPECT_EQ(px(static_cast<int>(x), 0), c.expect[x]) << c.what;
  }
}

TEST_F(BmpTest, ColourTableFollowsALargerInfoHeader) {
  // A 124-byte info header: the colour table starts at 14 + 124, not at 54.
  BmpSpec s;
  s.bpp = 8;
  s.headersize = 124;
  s.colours = 2;
  s.width = 2;
  Bytes between(124 - 40, 0x77);  // rest of the larger header
  append(between, colour_table({0xABCDEF, 0x123456}));
  ASSERT_EQ(load(ZVL_LoadBMPMemory, bmp_file(s, between, {{1, 0}})), 1);
  EXPECT_EQ(px(0, 0), 0xFF123456u);
  EXPECT_EQ(px(1, 0), 0xFFABCDEFu);
}

TEST_F(BmpTest, SixteenBitModeStoresConvertedPixels) {
  set_depth16(true);
  BmpSpec s;
  s.width = 2;
  ASSERT_EQ(load(ZVL_LoadBMPMemory, bmp_file(s, {}, {{0xFF, 0xFF, 0xFF, 0x00, 0x00, 0xFF}})), 1);
  EXPECT_EQ(bm.size, 4);
  EXPECT_EQ(px(0, 0), 0x7FFFu);
  EXPECT_EQ(px(1, 0), 0x7C00u);
}

}  // namespace
