// The monochrome display: XOR sprites with collision, wrapping of the start position, cutting at
// the bottom, the run-on into the next row, 16x16 sprites, clearing and the three scrolls.
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "chip8_testutil.h"

using namespace chip8test;

namespace {

class MonoDrawTest : public Chip8Test {
 protected:
  // Puts a sprite of the given rows into program memory at offset 0x100 and points I at it.
  static void sprite(std::initializer_list<uint8_t> rows) {
    poke(0x100, rows);
    chip8.chip_iregister = 0x100;
    chip8.chip_charset = 0;
  }
  static void hires() {
    chip8.chip_extendedmode = 1;
    chip8.chip_screenwidth = 128;
    chip8.chip_screenheight = 64;
  }
  static int count_set() {
    int n = 0;
    for (int y = 0; y < chip8.chip_screenheight; y++)
      for (int x = 0; x < chip8.chip_screenwidth; x++) n += pixel(x, y);
    return n;
  }
};

TEST_F(MonoDrawTest, DrawingTwiceErasesAndReportsCollision) {
  sprite({0xF0, 0x90, 0x90, 0x90, 0xF0});
  chip8_drawsprite(3, 2, 5);
  EXPECT_EQ(chip8.chip_vreg[15], 0);
  EXPECT_EQ(count_set(), 14);
  EXPECT_EQ(pixel(3, 2), 1);
  EXPECT_EQ(pixel(6, 6), 1);
  EXPECT_EQ(pixel(4, 3), 0);
  chip8.chip_iregister = 0x100;
  chip8_drawsprite(3, 2, 5);
  EXPECT_EQ(chip8.chip_vreg[15], 1);
  EXPECT_EQ(count_set(), 0);
}

TEST_F(MonoDrawTest, CollisionOnlyWhenASetPixelTurnsOff) {
  sprite({0x0F});
  chip8_drawsprite(0, 0, 1);  // columns 4..7
  sprite({0xF0});
  chip8_drawsprite(0, 0, 1);  // columns 0..3: touches nothing set
  EXPECT_EQ(chip8.chip_vreg[15], 0);
  EXPECT_EQ(chip8.chip_screen[0], 0xFF);
  sprite({0x01});
  chip8_drawsprite(0, 0, 1);
  EXPECT_EQ(chip8.chip_vreg[15], 1);
  EXPECT_EQ(chip8.chip_screen[0], 0xFE);
}

struct PlacementCase {
  const char *name;
  bool extended;
  uint8_t x, y, n;
  // Pixels that must be set afterwards (sprite rows are all 0xFF).
  std::vector<std::pair<int, int>> set;
  int total;  // number of set pixels
};

class PlacementTest : public MonoDrawTest, public ::testing::WithParamInterface<PlacementCase> {};

TEST_P(PlacementTest, WrapsStartCutsBottomRunsOnRight) {
  const PlacementCase &c = GetParam();
  if (c.extended) hires();
  sprite({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
  chip8_drawsprite(c.x, c.y, c.n);
  for (auto [x, y] : c.set) EXPECT_EQ(pixel(x, y), 1) << x << "," << y << "\n" << screen_text();
  EXPECT_EQ(count_set(), c.total) << screen_text();
}

INSTANTIATE_TEST_SUITE_P(
    Chip8, PlacementTest,
    ::testing::Values(
        // x = 60: the right half lands at columns 0..3 of the next row.
        PlacementCase{"lores_right_edge_runs_on", false, 60, 0, 1, {{60, 0}, {63, 0}, {0, 1}, {3, 1}}, 8},
        // x = 70, y = 40 start at (6, 8).
        PlacementCase{"lores_start_wraps", false, 70, 40, 1, {{6, 8}, {13, 8}}, 8},
        // y = 30 with 5 rows: two rows drawn.
        PlacementCase{"lores_bottom_cut", false, 0, 30, 5, {{0, 30}, {7, 31}}, 16},
        PlacementCase{"lores_bottom_row", false, 9, 31, 15, {{9, 31}, {16, 31}}, 8},
        PlacementCase{"hires_start_wraps", true, 130, 66, 1, {{2, 2}, {9, 2}}, 8},
        PlacementCase{"hires_right_edge_runs_on", true, 124, 5, 2, {{124, 5}, {127, 5}, {0, 6}, {3, 6}, {0, 7}}, 16},
        PlacementCase{"hires_bottom_cut", true, 0, 62, 5, {{0, 62}, {0, 63}}, 16}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(MonoDrawTest, BigSpriteRowsAndCut) {
  hires();
  uint8_t rows[32];
  for (int i = 0; i < 32; i++) rows[i] = static_cast<uint8_t>(i % 2 ? 0x81 : 0xC0);  // left 0xC0, right 0x81
  for (int i = 0; i < 32; i++) chip8_memwrite(0x100 + i, rows[i]);
  struct {
    uint8_t y;
    int rows;
  } cases[] = {{0, 16}, {48, 16}, {60, 4}, {63, 1}};
  for (auto c : cases) {
    std::memset(chip8.chip_screen, 0, sizeof chip8.chip_screen);
    chip8.chip_iregister = 0x100;
    chip8_drawsprite(16, c.y, 0);
    int drawn = 0;
    for (int y = 0; y < 64; y++) {
      if (pixel(16, y)) {
        drawn++;
        EXPECT_EQ(pixel(17, y), 1);
        EXPECT_EQ(pixel(24, y), 1);  // right byte, first column
        EXPECT_EQ(pixel(31, y), 1);  // right byte, last column
        EXPECT_EQ(pixel(18, y), 0);
      }
    }
    EXPECT_EQ(drawn, c.rows) << int(c.y);
  }
}

TEST_F(MonoDrawTest, BigSpriteUnalignedSpansThreeBytes) {
  hires();
  for (int i = 0; i < 32; i++) chip8_memwrite(0x100 + i, 0xFF);
  chip8.chip_iregister = 0x100;
  chip8_drawsprite(3, 0, 0);
  EXPECT_EQ(chip8.chip_screen[0], 0x1F);
  EXPECT_EQ(chip8.chip_screen[1], 0xFF);
  EXPECT_EQ(chip8.chip_screen[2], 0xE0);
  EXPECT_EQ(chip8.chip_screen[16], 0x1F);
  EXPECT_EQ(chip8.chip_vreg[15], 0);
  chip8.chip_iregister = 0x100;
  chip8_drawsprite(3, 0, 0);
  EXPECT_EQ(chip8.chip_vreg[15], 1);  // one flag for the whole 16x16 sprite
  EXPECT_EQ(count_set(), 0);
}

TEST_F(MonoDrawTest, BitsPastTheLastByteAreDropped) {
  // Bottom right corner of the high resolution display: the run-on would leave display memory.
  hires();
  for (int i = 0; i < 32; i++) chip8_memwrite(0x100 + i, 0xFF);
  // The record keeps the scroll scratch copy right after display memory: it must stay untouched.
  std::memset(chip8.chip_tempscreen, 0x5A, sizeof chip8.chip_tempscreen);
  chip8.chip_iregister = 0x100;
  chip8_drawsprite(124, 63, 0);
  EXPECT_EQ(chip8.chip_screen[1023], 0x0F);
  EXPECT_EQ(count_set(), 4);
  chip8.chip_iregister = 0x100;
  chip8_drawsprite(127, 63, 1);
  EXPECT_EQ(chip8.chip_screen[1023], 0x0E);
  EXPECT_EQ(chip8.chip_vreg[15], 1);
  for (int i = 0; i < 4; i++) EXPECT_EQ(chip8.chip_tempscreen[i], 0x5A) << i;
}

TEST_F(MonoDrawTest, DrawClearsTheFontFlag) {
  chip8.chip_iregister = 0;
  chip8.chip_charset = 1;
  chip8_drawsprite(0, 0, 5);
  EXPECT_EQ(chip8.chip_charset, 0);
  EXPECT_EQ(chip8.chip_screen[0], 0xF0);  // glyph 0 of the small font
  EXPECT_EQ(chip8.chip_screen[8], 0x90);
}

TEST_F(MonoDrawTest, HighResolutionPixelsSurviveLowResolution) {
  hires();
  sprite({0xAA});
  chip8_drawsprite(0, 40, 1);  // byte 640
  load({0x00FE, 0x00E0, 0x00FF});
  step(3);
  EXPECT_EQ(chip8.chip_screen[640], 0xAA);
  EXPECT_EQ(pixel(0, 40), 1);
}

// ----- Clear and scrolls ------------------------------------------------------------------------

TEST_F(MonoDrawTest, ClearCoversOnlyTheCurrentResolution) {
  std::memset(chip8.chip_screen, 0xFF, sizeof chip8.chip_screen);
  chip8_clearscreen();
  EXPECT_EQ(chip8.chip_screen[255], 0);
  EXPECT_EQ(chip8.chip_screen[256], 0xFF);
  hires();
  chip8_clearscreen();
  EXPECT_EQ(chip8.chip_screen[1023], 0);
}

TEST_F(MonoDrawTest, HorizontalScrollsMoveFourPixels) {
  for (bool extended : {false, true}) {
    chip8_resetcpu();
    if (extended) hires();
    const int bpr = chip8.chip_screenwidth / 8;
    std::memset(chip8.chip_screen, 0, sizeof chip8.chip_screen);
    chip8.chip_screen[0] = 0xF0;              // row 0, first byte
    chip8.chip_screen[bpr - 1] = 0x0F;        // row 0, last byte
    chip8.chip_screen[bpr] = 0x3C;            // row 1
    chip8_scrollright();
    EXPECT_EQ(chip8.chip_screen[0], 0x0F);
    EXPECT_EQ(chip8.chip_screen[1], 0x00);
    EXPECT_EQ(chip8.chip_screen[bpr - 1], 0x00);  // pushed out, not into the next row
    EXPECT_EQ(chip8.chip_screen[bpr], 0x03);
    EXPECT_EQ(chip8.chip_screen[bpr + 1], 0xC0);
    chip8_scrollleft();
    EXPECT_EQ(chip8.chip_screen[0], 0xF0);
    EXPECT_EQ(chip8.chip_screen[bpr], 0x3C);
    EXPECT_EQ(chip8.chip_screen[bpr - 1], 0x00);  // row 1 never feeds row 0
    chip8_scrollleft();
    EXPECT_EQ(chip8.chip_screen[0], 0x00);  // pushed out at the left

    // The row's last byte 0x0F becomes 0xF0 after a scroll left.
    std::memset(chip8.chip_screen, 0, sizeof chip8.chip_screen);
    chip8.chip_screen[bpr - 1] = 0x0F;
    chip8_scrollleft();
    EXPECT_EQ(chip8.chip_screen[bpr - 1], 0xF0);
    EXPECT_EQ(chip8.chip_screen[bpr - 2], 0x00);
  }
}

TEST_F(MonoDrawTest, ScrollDownMovesRowsAndClearsTheTop) {
  for (uint8_t n : {0, 3, 15}) {
    chip8_resetcpu();
    for (int r = 0; r < 32; r++) chip8.chip_screen[r * 8] = static_cast<uint8_t>(r + 1);
    chip8.chip_screen[300] = 0x77;  // outside the low resolution display: untouched
    chip8_scrolldown(n);
    for (int r = 0; r < 32; r++)
      EXPECT_EQ(chip8.chip_screen[r * 8], r < n ? 0 : r - n + 1) << int(n) << " row " << r;
    EXPECT_EQ(chip8.chip_screen[300], 0x77);
  }
  // High resolution rows are 16 bytes.
  chip8_resetcpu();
  hires();
  chip8.chip_screen[16 * 10 + 5] = 0x81;
  load({0x00C2});
  step();
  EXPECT_EQ(chip8.chip_screen[16 * 12 + 5], 0x81);
  EXPECT_EQ(chip8.chip_screen[16 * 10 + 5], 0);
}

TEST_F(MonoDrawTest, ScrollInstructionsChangeNothingInTellarixMode) {
  std::memset(chip8.chip_screen, 0x5A, sizeof chip8.chip_screen);
  std::memset(chip8.tellarixbuffer, 7, sizeof chip8.tellarixbuffer);
  load({0x0011, 0x00C4, 0x00FB, 0x00FC});
  step(4);
  for (int i = 0; i < CHIP8_SCREENBYTES; i++) ASSERT_EQ(chip8.chip_screen[i], 0x5A) << i;
  for (int i = 0; i < TELLARIX_BUFFERSIZE; i++) ASSERT_EQ(chip8.tellarixbuffer[i], 7) << i;
}

}  // namespace

namespace {

// Sprites with the profile's edges against a pixel-by-pixel model, drawn over a picture that is
// already half set: sprite bit (r, c) flips pixel ((x mod W) + c, (y mod H) + r), taken modulo
// the display when wrapping and dropped past the right or bottom edge when clipping; VF is 1
// when any flipped pixel was set.
struct EdgesCase {
  const char *name;
  bool high, wrap;
  int x, y, n;  // n = 0: 16x16 in high resolution
};

class EdgesDrawTest : public MonoDrawTest, public ::testing::WithParamInterface<EdgesCase> {};

TEST_P(EdgesDrawTest, MatchesThePixelModel) {
  const EdgesCase &c = GetParam();
  Chip8Profile p = chip8_presetprofile(CHIP8_PLATFORM_MODERN);
  p.wrap = c.wrap ? CHIP8_QUIRK_ON : CHIP8_QUIRK_OFF;
  chip8_applyprofile(p);
  chip8_resetcpu();
  if (c.high) hires();
  const int w = chip8.chip_screenwidth, h = chip8.chip_screenheight;
  for (int k = 0; k < w * h / 8; k++) chip8.chip_screen[k] = static_cast<uint8_t>(k * 29 + 7);
  std::vector<std::vector<int>> want(h, std::vector<int>(w));
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) want[y][x] = pixel(x, y);
  const int cols = c.n == 0 ? 16 : 8, rows = c.n == 0 ? 16 : c.n;
  std::vector<uint8_t> data;
  for (int k = 0; k < rows * cols / 8; k++) data.push_back(static_cast<uint8_t>(k * 53 + 0x9D));
  for (size_t k = 0; k < data.size(); k++) chip8_memwrite(0x100 + static_cast<uint32_t>(k), data[k]);
  chip8.chip_iregister = 0x100;
  int collision = 0;
  for (int r = 0; r < rows; r++)
    for (int col = 0; col < cols; col++) {
      if (!((data[r * (cols / 8) + col / 8] >> (7 - col % 8)) & 1)) continue;
      int px = c.x % w + col, py = c.y % h + r;
      if (c.wrap) {
        px %= w;
        py %= h;
      } else if (px >= w || py >= h) {
        continue;
      }
      collision |= want[py][px];
      want[py][px] ^= 1;
    }
  chip8_drawspriteedges(static_cast<uint8_t>(c.x), static_cast<uint8_t>(c.y), static_cast<uint8_t>(c.n));
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) ASSERT_EQ(pixel(x, y), want[y][x]) << "pixel " << x << "," << y;
  EXPECT_EQ(chip8.chip_vreg[15], collision);
}

INSTANTIATE_TEST_SUITE_P(
    Chip8, EdgesDrawTest,
    ::testing::Values(EdgesCase{"LowAligned", false, false, 8, 3, 5}, EdgesCase{"LowInside", false, false, 13, 2, 7},
                      EdgesCase{"LowRightClipped", false, false, 61, 5, 4},
                      EdgesCase{"LowRightWrapped", false, true, 61, 5, 4},
                      EdgesCase{"LowLastByteAligned", false, false, 56, 9, 3},
                      EdgesCase{"LowCornerClipped", false, false, 59, 29, 15},
                      EdgesCase{"LowCornerWrapped", false, true, 59, 29, 15},
                      EdgesCase{"LowStartWraps", false, false, 250, 200, 6},
                      EdgesCase{"HighRightClipped", true, false, 125, 60, 8},
                      EdgesCase{"HighRightWrapped", true, true, 125, 60, 8},
                      EdgesCase{"High16x16Clipped", true, false, 119, 55, 0},
                      EdgesCase{"High16x16Wrapped", true, true, 119, 55, 0}),
    [](const ::testing::TestParamInfo<EdgesCase> &info) { return std::string(info.param.name); });

}  // namespace
