// Frame presentation: display memory scaled and centred on the 320x240 screen in the colour
// scheme's colours, the tellarix picture unscaled, and the debug overlay on top.
#include <algorithm>
#include <vector>

#include "chip8_testutil.h"
#include "emulator/chip8debug.h"
#include "hw_common/video.h"

namespace {

class Chip8ScreenTest : public Chip8Test {
 protected:
  void SetUp() override {
    Chip8Test::SetUp();
    ZVL_video_reset();
    ZVL_InitVideo(320, 240, 32, 0);
    // The first reset ran before the screen existed: make the composition bitmap anew, at the
    // screen's size, as the first reset after start-up does.
    if (chip8.chip8buffermap.data) ZVL_DeleteBitmap(&chip8.chip8buffermap);
    chip8_resetcpu();
  }
  void TearDown() override {
    ZVL_video_reset();
    Chip8Test::TearDown();
  }
  static uint32_t at(int x, int y) {
    int w = 0, h = 0;
    const std::vector<uint32_t> &frame = ZVL_video_lastframe(&w, &h);
    return frame[static_cast<size_t>(y) * w + x];
  }
  // Height of the run of rows with colour c in column x, starting at row y.
  static int run_down(int x, int y, uint32_t c) {
    int n = 0;
    while (y + n < 240 && at(x, y + n) == c) ++n;
    return n;
  }
  static int run_right(int x, int y, uint32_t c) {
    int n = 0;
    while (x + n < 320 && at(x + n, y) == c) ++n;
    return n;
  }
};

TEST_F(Chip8ScreenTest, LowResolutionPixelsBecomeFourBySixBlocksWithTheFirstRowTaller) {
  chip8.chip_screen[0] = 0x80;  // pixel (0, 0)
  chip8_updatescreen();
  const uint32_t on = chip8settings.chip_drawcolor, off = chip8settings.chip_bgcolor;
  EXPECT_EQ(at(32, 24), on);
  EXPECT_EQ(run_right(32, 24, on), 4);
  EXPECT_EQ(run_down(32, 24, on), 7);
  EXPECT_EQ(at(36, 24), off);
  EXPECT_EQ(at(287, 215), off);  // last pixel of the 256x192 area
  for (auto [x, y] : {std::pair{0, 0}, {31, 100}, {288, 100}, {100, 23}, {100, 216}, {319, 239}})
    EXPECT_EQ(at(x, y), 0u) << x << "," << y;  // black border

  chip8.chip_screen[0] = 0x00;
  chip8.chip_screen[8] = 0x80;  // pixel (0, 1)
  chip8_updatescreen();
  EXPECT_EQ(at(32, 30), off);
  EXPECT_EQ(run_down(32, 31, on), 6);
  EXPECT_EQ(run_right(32, 31, on), 4);
}

// A program made for a turned screen: the picture turned clockwise, scaled as large as fits
// 256x192 with its shape kept (3 times when turned across, 4 when upside down) and centred. The corner
// pixel (0, 0) must land in the turned picture's matching corner, as one block of that size.
TEST_F(Chip8ScreenTest, TurnedPictureKeepsItsShapeAndCorners) {
  struct Case {
    int rotation;
    int left, top, size;  // where pixel (0, 0) lands, and its block's side
  };
  const Case cases[] = {
      {90, 112 + 31 * 3, 24, 3},        // 32x64 turned picture, 96x192 at x = 112
      {180, 32 + 63 * 4, 56 + 31 * 4, 4},  // 256x128 at y = 56
      {270, 112, 24 + 63 * 3, 3},
  };
  chip8.chip_screen[0] = 0x80;  // pixel (0, 0)
  const uint32_t on = chip8settings.chip_drawcolor;
  for (const Case &c : cases) {
    chip8settings.chip_rotation = c.rotation;
    chip8_updatescreen();
    int minx = 320, miny = 240, maxx = -1, maxy = -1;
    for (int y = 0; y < 240; y++)
      for (int x = 0; x < 320; x++)
        if (at(x, y) == on) minx = std::min(minx, x), maxx = std::max(maxx, x), miny = std::min(miny, y), maxy = std::max(maxy, y);
    // The scaler rounds block edges, so a block may be a row or column wider or narrower.
    EXPECT_NEAR(minx, c.left, 1) << c.rotation;
    EXPECT_NEAR(miny, c.top, 1) << c.rotation;
    EXPECT_NEAR(maxx - minx + 1, c.size, 1) << c.rotation;
    EXPECT_NEAR(maxy - miny + 1, c.size, 1) << c.rotation;
    EXPECT_EQ(at(c.left + c.size / 2, c.top + c.size / 2), on) << c.rotation;
  }
  // High resolution turned across: 64x128 at 1.5 times, 96x192 at x = 112 again.
  chip8test::load({0x00FF});
  chip8test::step();
  chip8.chip_screen[0] = 0x80;
  chip8settings.chip_rotation = 90;
  chip8_updatescreen();
  EXPECT_EQ(at(112 + 63 * 3 / 2 + 1, 25), on);
  EXPECT_NE(at(110, 25), on);
  EXPECT_NE(at(209, 25), on);
  chip8test::load({0x00FE});
  chip8test::step();
  chip8.chip_screen[0] = 0x80;
  chip8settings.chip_rotation = 0;  // back to the plain picture: the pixel at the top left again
  chip8_updatescreen();
  EXPECT_EQ(at(32, 24), on);
  EXPECT_NE(at(206, 25), on);
}

TEST_F(Chip8ScreenTest, HighResolutionShowsTheSameMemoryAsTwoByThreeBlocks) {
  chip8test::load({0x00FF});
  chip8test::step();
  chip8.chip_screen[0] = 0x80;
  chip8.chip_screen[16] = 0x40;  // pixel (1, 1) at 16 bytes a row
  chip8_updatescreen();
  const uint32_t on = chip8settings.chip_drawcolor;
  EXPECT_EQ(run_right(32, 24, on), 2);
  EXPECT_EQ(run_down(32, 24, on), 4);
  EXPECT_EQ(run_right(34, 28, on), 2);
  EXPECT_EQ(run_down(34, 28, on), 3);
}

TEST_F(Chip8ScreenTest, ColourSchemeChangesTheNextPresentationOnly) {
  chip8.chip_screen[0] = 0xFF;
  chip8_updatescreen();
  EXPECT_EQ(at(32, 24), 0xA0C0F0u);
  EXPECT_EQ(at(100, 24), 0x001020u);  // start-up background before any scheme is chosen
  chip8_initcolorscheme(3);
  EXPECT_EQ(at(32, 24), 0xA0C0F0u);
  chip8_updatescreen();
  EXPECT_EQ(at(32, 24), 0xFFA020u);
  EXPECT_EQ(at(100, 24), 0x201000u);
  EXPECT_EQ(chip8.chip_screen[0], 0xFF);
}

TEST_F(Chip8ScreenTest, TellarixPictureIsShownUnscaledAndTheBorderKept) {
  chip8test::load({0x0011});
  chip8test::step();
  chip8.tellarixpal[0] = 0x000010;
  chip8.tellarixpal[7] = 0xFF123456;  // the top byte is not shown
  chip8.tellarixbuffer[0] = 7;
  chip8.tellarixbuffer[191 * 256 + 255] = 7;
  static_cast<uint32_t *>(ZVL_screenbitmap.data)[0] = 0xABCDEF;  // something in the border
  chip8_updatescreen();
  EXPECT_EQ(at(32, 24), 0x123456u);
  EXPECT_EQ(at(33, 24), 0x000010u);
  EXPECT_EQ(at(287, 215), 0x123456u);
  EXPECT_EQ(at(0, 0), 0xABCDEFu);  // not redrawn in tellarix mode
}

TEST_F(Chip8ScreenTest, OverlayDrawsPaletteStripAndTextOnlyWhenDebugIsOn) {
  for (int i = 0; i < 256; ++i) chip8.tellarixpal[i] = static_cast<uint32_t>(i * 0x010101);
  chip8_updatescreen();
  EXPECT_EQ(at(32 + 200, 5), 0u);
  chip8settings.chip_debugmode = 1;
  ZVL_InitDefaultFont(0xFFFFFF, &chipfont);
  chip8.chip_vreg[10] = 0x3C;
  chip8_updatescreen();
  for (int i : {1, 128, 255})
    for (int y = 2; y <= 8; ++y) EXPECT_EQ(at(32 + i, y), static_cast<uint32_t>(i * 0x010101)) << i << "," << y;
  // Some text pixels in the mode line and the register rows.
  int lit = 0;
  for (int y = 12; y < 20; ++y)
    for (int x = 8; x < 180; ++x) lit += (at(x, y) & 0xFFFFFF) != 0;  // the border is black
  EXPECT_GT(lit, 50);
  lit = 0;
  for (int y = 230; y < 238; ++y)
    for (int x = 82; x < 120; ++x) lit += (at(x, y) & 0xFFFFFF) != 0;  // the border is black  // "Va: 3c"
  EXPECT_GT(lit, 10);
  ZVL_DeleteFont(&chipfont);
}

}  // namespace
