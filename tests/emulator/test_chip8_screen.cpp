// Frame presentation: display memory scaled and centred on the 320x240 screen in the colour
// scheme's colours, the tellarix picture unscaled, and the debug overlay on top.
#include <algorithm>
#include <string>
#include <vector>

#include "tests/machine/chip8_testutil.h"
#include "corefile/corefile.h"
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

namespace {

using namespace chip8test;

TEST_F(Chip8ScreenTest, LeavingTellarixAfterHighResolutionKeepsPixelsInPlace) {
  // 00FF, 0011, 0010: the display is 64x32 again while the bitmap keeps 128x64 columns.
  load({0x00FF, 0x0011, 0x0010});
  ::testing::internal::CaptureStdout();
  step(3);
  ::testing::internal::GetCapturedStdout();
  ASSERT_EQ(chip8.chip_screenwidth, 64);
  ASSERT_EQ(chip8.chip8bitmap.width, 128);
  chip8.chip_screen[8] = 0x80;  // display pixel (0, 1): row 1 starts at byte 64 / 8
  chip8_updatescreen();
  const uint32_t on = chip8settings.chip_drawcolor, off = chip8settings.chip_bgcolor;
  // The bitmap's row 1 holds it: a 2x3 block at screen (32, 24 + 4), the first row being taller.
  EXPECT_EQ(at(32, 28), on);
  EXPECT_EQ(run_right(32, 28, on), 2);
  EXPECT_EQ(at(160, 24), off);  // not laid out as if the rows were 64 pixels long
  for (int x = 32; x < 288; ++x) EXPECT_NE(at(x, 24), on) << x;
}

TEST_F(Chip8ScreenTest, TellarixOverlayTextDoesNotSmearOverFrames) {
  // The overlay's own font, whose glyphs are transparent around the strokes (the built-in test
  // font paints its cells opaque and would hide a smear).
  if (!corefile_mountimage(TELLARIX_BINARY_DIR "/tellarix.dat", 0)) GTEST_SKIP() << "no tellarix.dat";
  ZVL_InitFont("font_small07.tga", &chipfont);
  corefile_reset();
  ASSERT_GT(chipfont.height, 0);
  chip8settings.chip_debugmode = 1;
  load({0x0011});
  ::testing::internal::CaptureStdout();
  step();
  ::testing::internal::GetCapturedStdout();
  // The overlay's text after several frames with changing values must look as it does when drawn
  // once onto a clean screen.
  auto overlay_pixels = [] {
    std::vector<uint32_t> pixels;
    for (int y = 10; y < 24; ++y)
      for (int x = 0; x < 320; ++x) pixels.push_back(at(x, y));
    for (int y = 216; y < 240; ++y)
      for (int x = 0; x < 320; ++x) pixels.push_back(at(x, y));
    return pixels;
  };
  for (int frame = 0; frame < 8; ++frame) {
    for (uint8_t &v : chip8.chip_vreg) v = static_cast<uint8_t>(0x11 * frame + 7);
    chip8.chip_ticksperframe = 10000 + 1111 * frame;
    chip8_updatescreen();
  }
  const std::vector<uint32_t> smeared = overlay_pixels();
  ZVL_ClearBitmap(ZVL_screenbitmap);
  chip8_updatescreen();
  EXPECT_EQ(smeared, overlay_pixels());
  ZVL_DeleteFont(&chipfont);
}

TEST_F(Chip8ScreenTest, OverlayShowsNoRateUntilOneWasMeasured) {
  ZVL_InitDefaultFont(0xFFFFFF, &chipfont);
  // Frames presented long before the overlay is turned on must not count as a rate.
  for (int i = 0; i < 3000; ++i) ZVL_SwapBuffers();
  advance(5000);
  chip8settings.chip_debugmode = 1;
  chip8_updatescreen();
  EXPECT_EQ(chip8debug.fps, -1);
  // "FPS: --" is drawn, not a number: its text matches a drawing of that text (from its third
  // glyph on: the wide test font lets the speed figure run into the first two).
  ZVL_Bitmap expected{};
  ZVL_CreateBitmap(64, 10, &expected);
  ZVL_ClearBitmap(expected);
  ZVL_DrawText(0, 0, chipfont, expected, "FPS: --");
  std::string shown, drawn;
  for (int y = 0; y < 8; ++y, shown += '\n', drawn += '\n')
    for (int x = 16; x < 64; ++x) {
      shown += (at(256 + x, 12 + y) & 0xFFFFFF) != 0 ? '#' : '.';
      drawn += (static_cast<uint32_t *>(expected.data)[y * 64 + x] & 0xFFFFFF) != 0 ? '#' : '.';
    }
  EXPECT_EQ(shown, drawn);
  ZVL_DeleteBitmap(&expected);
  // Frames at 50 a second for a little over two seconds: the rate counted over a whole second.
  for (int i = 0; i < 110; ++i) {
    advance(HEADLESS_FRAME_MS);
    chip8.chip_vreg[0] = static_cast<uint8_t>(i);  // a new picture each frame
    chip8_updatescreen();
  }
  EXPECT_EQ(chip8debug.fps, 50);
  ZVL_DeleteFont(&chipfont);
}

TEST_F(Chip8ScreenTest, SingleStepTraceShowsOnTheOverlay) {
  ZVL_InitDefaultFont(0xFFFFFF, &chipfont);
  chip8settings.chip_debugmode = 2;
  ZVL_ll_keydown('Z');
  load({0x6A12});
  ::testing::internal::CaptureStdout();
  step();
  ::testing::internal::GetCapturedStdout();
  EXPECT_NE(std::string(chip8debug.traceline).find("6A12"), std::string::npos) << chip8debug.traceline;
  // The trace's band over the picture's top rows carries text.
  int lit = 0;
  for (int y = 25; y < 33; ++y)
    for (int x = 34; x < 286; ++x) lit += at(x, y) != 0 && at(x, y) != chip8settings.chip_bgcolor;
  EXPECT_GT(lit, 50);
  ZVL_DeleteFont(&chipfont);
}

}  // namespace
