// SCX reader: 6-bit palettes, pixel rows, whole-screen pictures and 16-bit mode.
#include <gtest/gtest.h>

#include "load_fixtures.h"

namespace {

using namespace imgtest;

class ScxTest : public LoadTest {};

// Palette entries start at offset 10, three bytes each, so index 9's entry is set and a single
// pixel of index 9 follows. Each value is multiplied by four: 63, 0, 32 gives 0xFC, 0x00, 0x80,
// and 1, 2, 3 gives 0x04, 0x08, 0x0C.
TEST_F(ScxTest, SixBitPaletteEntriesScaleByFour) {
  struct Case {
    uint8_t red, green, blue;
    uint32_t colour;
  } cases[] = {
      {63, 0, 32, 0xFFFC0080u},
      {1, 2, 3, 0xFF04080Cu},
      {64, 200, 63, 0xFFFCFCFCu},  // values above 63 count as 63
  };
  for (const Case &c : cases) {
    Bytes b = scx_header(1, 1);
    b[10 + 3 * 9] = c.red;
    b[10 + 3 * 9 + 1] = c.green;
    b[10 + 3 * 9 + 2] = c.blue;
    put8(b, 9);
    ASSERT_EQ(load(ZVL_LoadSCXMemory, b), 1);
    EXPECT_EQ(px(0, 0), c.colour) << int(c.red) << " " << int(c.green) << " " << int(c.blue);
  }
}

// The header's default palette gives index i red (i & 63) * 4, green ((i >> 1) & 63) * 4 and blue
// (63 - (i & 63)) * 4. For example, index 61 gives 0xF4, 0x78, 0x08.
TEST_F(ScxTest, PixelsAreRowsOfIndicesTopToBottom) {
  Bytes b = scx_header(3, 2);
  append(b, {0, 1, 2, 61, 62, 255});
  ASSERT_EQ(load(ZVL_LoadSCXMemory, b), 1);
  EXPECT_EQ(printed, "width: 3, height: 2, bpp: 8\n");
  const uint32_t index[2][3] = {{0, 1, 2}, {61, 62, 255}};
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 3; ++x) {
      const uint32_t i = index[y][x];
      const uint32_t expect = 0xFF000000u | (i & 63) << 18 | ((i >> 1) & 63) << 10 | (63 - (i & 63)) << 2;
      EXPECT_EQ(px(x, y), expect) << x << "," << y;
    }
  }
}

TEST_F(ScxTest, WholeScreenPictureIsReadCompletely) {
  Bytes b = scx_header(320, 200);
  // Taking i % 251 varies the indices across the whole picture. The last pixel is 63999 % 251 =
  // 245.
  for (uint32_t i = 0; i < 320 * 200; ++i) put8(b, i % 251);
  ASSERT_EQ(load(ZVL_LoadSCXMemory, b), 1);
  const uint32_t last = (320 * 200 - 1) % 251;
  EXPECT_EQ(px(319, 199), 0xFF000000u | (last & 63) << 18 | ((last >> 1) & 63) << 10 | (63 - (last & 63)) << 2);
}

// Palette entry 0 is pure red 63, and the single pixel uses index 0. bm.size counts bytes, so one
// 16-bit pixel takes 2.
TEST_F(ScxTest, SixteenBitModeStoresConvertedPixels) {
  set_depth16(true);
  Bytes b = scx_header(1, 1);
  b[10] = 63;
  b[11] = 0;
  b[12] = 0;
  put8(b, 0);
  ASSERT_EQ(load(ZVL_LoadSCXMemory, b), 1);
  EXPECT_EQ(bm.size, 2);
  EXPECT_EQ(px(0, 0), 0x7C00u);  // 252 keeps its top five bits
}

}  // namespace
