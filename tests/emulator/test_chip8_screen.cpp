// Frame presentation: display memory scaled and centred on the 320x240 screen in the colour
// scheme's colours, the tellarix picture unscaled, and the debug overlay on top.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "tests/machine/chip8_testutil.h"
#include "corefile/corefile.h"
#include "emulator/chip8debug.h"
#include "machine/chip8profile.h"
#include "emulator/chip8screen.h"
#include "hw_common/video.h"

namespace {

// The last presented frame's pixel (x, y).
uint32_t screen_at(int x, int y) {
  int w = 0, h = 0;
  const std::vector<uint32_t> &frame = ZVL_video_lastframe(&w, &h);
  return frame[static_cast<size_t>(y) * w + x];
}

class Chip8ScreenTest : public Chip8Test {
 protected:
  void SetUp() override {
    Chip8Test::SetUp();
    ZVL_video_reset();
    ZVL_InitVideo(320, 240, 32, 0);
    chip8_resetcpu();
  }
  void TearDown() override {
    chip8screen_reset();
    ZVL_video_reset();
    Chip8Test::TearDown();
  }
  static uint32_t at(int x, int y) { return screen_at(x, y); }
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

// The pixel shape: programs of other platforms were drawn for square pixels and get them, as
// large as whole multiples fit the screen and centred; the designed variants keep the designed
// picture; the setting wins either way. Pixel (0, 0) and pixel (1, 1) must come out as blocks of
// the expected size at the expected places, with the letterbox black.
TEST_F(Chip8ScreenTest, PixelShapeFollowsThePlatformUnlessChosen) {
  struct Case {
    Chip8Platform platform;
    int pixels;
    bool high;
    int left, top, wide, tall;  // pixel (0, 0)'s block; the blocks after it are the same size
  };
  const Case cases[] = {
      {CHIP8_PLATFORM_SCHIP, CHIP8_PIXELS_AUTO, false, 32, 24, 4, 7},  // designed: first row taller
      {CHIP8_PLATFORM_VIP, CHIP8_PIXELS_AUTO, false, 32, 24, 4, 7},
      {CHIP8_PLATFORM_CHIP8, CHIP8_PIXELS_AUTO, false, 0, 40, 5, 5},
      {CHIP8_PLATFORM_XOCHIP, CHIP8_PIXELS_AUTO, false, 0, 40, 5, 5},
      {CHIP8_PLATFORM_SCHIPMODERN, CHIP8_PIXELS_AUTO, true, 32, 56, 2, 2},
      {CHIP8_PLATFORM_SCHIP, CHIP8_PIXELS_SQUARE, false, 0, 40, 5, 5},
      {CHIP8_PLATFORM_SCHIP, CHIP8_PIXELS_SQUARE, true, 32, 56, 2, 2},
      {CHIP8_PLATFORM_CHIP8, CHIP8_PIXELS_DESIGNED, false, 32, 24, 4, 7},
      {CHIP8_PLATFORM_SCHIPMODERN, CHIP8_PIXELS_DESIGNED, true, 32, 24, 2, 4},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(chip8_platformname(c.platform)) + " " + chip8screen_pixelsname(c.pixels) +
                 (c.high ? " 128x64" : " 64x32"));
    chip8_applyprofile(chip8_presetprofile(c.platform));
    chip8_resetcpu();
    if (c.high) {
      chip8test::load({0x00FF});
      chip8test::step();
    }
    chip8screen.pixels = c.pixels;
    const int rowbytes = chip8.chip_screenwidth / 8;
    chip8.chip_screen[0] = 0x80;             // pixel (0, 0)
    chip8.chip_screen[rowbytes * 2] = 0x20;  // pixel (2, 2)
    chip8_updatescreen();
    const uint32_t on = chip8settings.chip_drawcolor, off = chip8settings.chip_bgcolor;
    EXPECT_EQ(at(c.left, c.top), on);
    EXPECT_EQ(run_right(c.left, c.top, on), c.wide);
    EXPECT_EQ(run_down(c.left, c.top, on), c.tall);
    if (c.wide == c.tall) {
      // Pixel (2, 2): the same square two blocks further each way.
      EXPECT_EQ(run_right(c.left + 2 * c.wide, c.top + 2 * c.tall, on), c.wide);
      EXPECT_EQ(run_down(c.left + 2 * c.wide, c.top + 2 * c.tall, on), c.tall);
      EXPECT_EQ(at(c.left + 2 * c.wide - 1, c.top + 2 * c.tall), off);
      // The letterbox above and below the picture is black, the picture's last pixel background.
      EXPECT_EQ(at(c.left, c.top - 1), 0u);
      const int right = 319 - c.left, bottom = 239 - c.top;
      EXPECT_EQ(at(right, bottom), off);
      if (bottom + 1 < 240) {
        EXPECT_EQ(at(right, bottom + 1), 0u);
      }
    }
    std::memset(chip8.chip_screen, 0, sizeof chip8.chip_screen);
  }
}

// Switching the shape while a program runs leaves nothing of the other shape's picture behind.
TEST_F(Chip8ScreenTest, SwitchingThePixelShapeClearsTheOldPicture) {
  std::memset(chip8.chip_screen, 0xFF, 64 * 32 / 8);
  const uint32_t on = chip8settings.chip_drawcolor;
  chip8_updatescreen();
  EXPECT_EQ(at(40, 30), on);  // the designed picture covers rows 24 to 215
  chip8screen.pixels = CHIP8_PIXELS_SQUARE;
  chip8_updatescreen();
  EXPECT_EQ(at(40, 30), 0u);
  EXPECT_EQ(at(40, 210), 0u);
  EXPECT_EQ(at(2, 100), on);
  chip8screen.pixels = CHIP8_PIXELS_DESIGNED;
  chip8_updatescreen();
  EXPECT_EQ(at(2, 100), 0u);  // the square picture reached the screen's edges
  EXPECT_EQ(at(40, 30), on);
}

// A turned program (a tall picture) with square pixels: whole multiples that fit the height.
TEST_F(Chip8ScreenTest, TurnedPictureWithSquarePixelsKeepsWholeBlocks) {
  chip8screen.pixels = CHIP8_PIXELS_SQUARE;
  chip8settings.chip_rotation = 90;
  chip8.chip_screen[0] = 0x80;  // pixel (0, 0) lands at the top right of the 32x64 turned picture
  chip8_updatescreen();
  const uint32_t on = chip8settings.chip_drawcolor;
  // 32x64 at 3x: 96x192 centred at (112, 24); the corner block is 3x3 at its top right.
  EXPECT_EQ(run_right(112 + 31 * 3, 24, on), 3);
  EXPECT_EQ(run_down(112 + 31 * 3, 24, on), 3);
  EXPECT_EQ(at(111, 100), 0u);
  EXPECT_EQ(at(208, 100), 0u);
  chip8settings.chip_rotation = 0;
}

TEST(Chip8ScreenPlace, SquarePlacesAreWholeMultiplesCentred) {
  struct Case {
    int w, h, sw, sh;
    bool square, turned;
    Chip8ScreenPlace want;
  };
  const Case cases[] = {
      {64, 32, 320, 240, true, false, {0, 40, 320, 160}},
      {128, 64, 320, 240, true, false, {32, 56, 256, 128}},
      {32, 64, 320, 240, true, true, {112, 24, 96, 192}},
      {128, 128, 320, 240, true, false, {96, 56, 128, 128}},
      {64, 32, 320, 240, false, false, {32, 24, 256, 192}},
      {64, 32, 320, 240, false, true, {32, 56, 256, 128}},
      {400, 100, 320, 240, true, false, {0, 80, 320, 80}},  // larger than the screen: shape kept
      {0, 32, 320, 240, true, false, {0, 0, 0, 0}},
  };
  for (const Case &c : cases) {
    const Chip8ScreenPlace p = chip8screen_place(c.w, c.h, c.sw, c.sh, c.square, c.turned);
    EXPECT_EQ(p.x, c.want.x) << c.w << "x" << c.h;
    EXPECT_EQ(p.y, c.want.y) << c.w << "x" << c.h;
    EXPECT_EQ(p.w, c.want.w) << c.w << "x" << c.h;
    EXPECT_EQ(p.h, c.want.h) << c.w << "x" << c.h;
  }
  EXPECT_EQ(chip8screen_parsepixels("Square"), CHIP8_PIXELS_SQUARE);
  EXPECT_EQ(chip8screen_parsepixels("designed"), CHIP8_PIXELS_DESIGNED);
  EXPECT_EQ(chip8screen_parsepixels("round"), -1);
  EXPECT_EQ(chip8screen_parsepixels(""), -1);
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
  // Nor in the frames after, whichever of the video layer's stores each is drawn in.
  for (uint8_t colour : {0, 7, 0}) {
    chip8.tellarixbuffer[1] = colour;
    chip8_updatescreen();
    EXPECT_EQ(at(33, 24), colour == 7 ? 0x123456u : 0x000010u);
    EXPECT_EQ(at(0, 0), 0xABCDEFu);
  }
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

// Where on the overlay's top line (rows 12 on) a text is drawn exactly as drawn alone on black,
// from its left edge to its last lit column; -1 when nowhere.
int find_text(const ZVL_Font &font, const std::string &text) {
  ZVL_Bitmap alone{};
  ZVL_CreateBitmap(320, 16, &alone);
  ZVL_ClearBitmap(alone);
  ZVL_DrawText(0, 0, font, alone, "%s", text.c_str());
  const auto *a = static_cast<const uint32_t *>(alone.data);
  int last = 0;  // the text's last lit column
  for (int y = 0; y < font.height && y < 16; ++y)
    for (int x = 0; x < 320; ++x)
      if ((a[y * 320 + x] & 0xFFFFFF) != 0) last = std::max(last, x);
  int found = -1;
  for (int left = 0; left + last < 320 && found < 0; ++left) {
    bool same = true;
    // The text's columns and one blank column each side must match.
    for (int y = 0; y < font.height && y < 16 && same; ++y)
      for (int x = -1; x <= last + 1 && same; ++x) {
        if (left + x < 0 || left + x >= 320) continue;
        const bool want = x >= 0 && x <= last && (a[y * 320 + x] & 0xFFFFFF) != 0;
        const bool lit = (screen_at(left + x, 12 + y) & 0xFFFFFF) != 0;
        same = want == lit;
      }
    if (same) found = left;
  }
  ZVL_DeleteBitmap(&alone);
  return found;
}

TEST_F(Chip8ScreenTest, OverlayShowsNoRateUntilOneWasMeasured) {
  ZVL_InitDefaultFont(0xFFFFFF, &chipfont);
  // Frames presented long before the overlay is turned on must not count as a rate.
  for (int i = 0; i < 3000; ++i) ZVL_SwapBuffers();
  advance(5000);
  chip8settings.chip_debugmode = 1;
  chip8_updatescreen();
  EXPECT_EQ(chip8debug.fps, -1);
  // "FPS: --" is drawn, not a number, whole and apart from the speed figure.
  EXPECT_GE(find_text(chipfont, "FPS: --"), 0);
  // Frames at 50 a second for a little over two seconds, each presented several times over (a
  // program polling the keys): the rate counts the frames, not the presentations.
  for (int i = 0; i < 110; ++i) {
    ZVL_WaitRefresh();
    for (int k = 0; k < 1 + i % 16; ++k) {
      chip8.chip_vreg[0] = static_cast<uint8_t>(i + k);  // a new picture each time
      chip8_updatescreen();
    }
  }
  EXPECT_EQ(chip8debug.fps, 50);
  ZVL_DeleteFont(&chipfont);
}

// The top line's texts at every size they can take: none runs into another or off the screen,
// each is drawn whole (found exactly as drawn alone), with the overlay's font and a wide one.
TEST_F(Chip8ScreenTest, OverlayTextsNeverOverlap) {
  const bool assets = corefile_mountimage(TELLARIX_BINARY_DIR "/tellarix.dat", 0) != 0;
  struct Case {
    bool vip, tellarix;
    int32_t speed;
  };
  const Case cases[] = {
      {false, false, 9}, {true, false, 99999}, {false, false, 20000}, {true, false, 4000000},
      {false, true, 10000}, {false, true, 4000000},
  };
  for (int fontkind = 0; fontkind < 2; ++fontkind) {
    if (fontkind == 0 && !assets) continue;
    if (fontkind == 0)
      ZVL_InitFont("font_small07.tga", &chipfont);
    else
      ZVL_InitDefaultFont(0xFFFFFF, &chipfont);
    ASSERT_NE(chipfont.height, 0);
    for (const Case &c : cases) {
      SCOPED_TRACE(std::to_string(fontkind) + " " + std::to_string(c.speed) + (c.tellarix ? " tellarix" : ""));
      chip8settings.chip_emulationmode = c.vip ? 1 : 0;
      chip8.tellarix_enabled = c.tellarix ? 1 : 0;
      chip8.tellarix_sprw = 256;
      chip8.tellarix_sprh = 192;
      chip8.chip_ticksperframe = c.speed;
      chip8debug.fps = 1234;  // a rate as wide as any
      chip8debug.counting = true;
      chip8debug.windowstart = ZVL_timer_getmillis();
      chip8settings.chip_debugmode = 1;
      ZVL_ClearBitmap(ZVL_screenbitmap);
      chip8_debuginfo();
      ZVL_SwapBuffers();
      const std::string speed = "Speed: " + std::to_string(c.speed);
      const int speedx = find_text(chipfont, speed), fpsx = find_text(chipfont, "FPS: 1234");
      EXPECT_GE(speedx, 0);
      EXPECT_GE(fpsx, 0);
      EXPECT_GT(fpsx, speedx);
      // The layout's own account agrees, and the widths leave a gap.
      const int32_t speedw = chip8_debugtextwidth(chipfont, speed.c_str());
      EXPECT_GE(fpsx, speedx + speedw);
      EXPECT_LE(fpsx + chip8_debugtextwidth(chipfont, "FPS: 1234"), 320);
      const std::string longmode = c.tellarix ? "SPRW: 256, SPRH: 192"
                                              : std::string("Emulationmode: ") + (c.vip ? "CHIP8-VIP" : "SuperChip");
      const std::string shortmode = c.tellarix ? "256x192" : (c.vip ? "VIP" : "SCHIP");
      const int modex = find_text(chipfont, longmode) >= 0 ? find_text(chipfont, longmode) : find_text(chipfont, shortmode);
      EXPECT_EQ(modex, 8);
    }
    chip8.tellarix_enabled = 0;
    ZVL_DeleteFont(&chipfont);
  }
}

TEST(Chip8DebugLayout, FieldsMoveApartAndStayOnTheScreen) {
  struct Case {
    int32_t mode, speed, fps;
    Chip8DebugLine want;
  };
  const Case cases[] = {
      {100, 40, 30, {8, 192, 256, true}},      // the usual columns
      {100, 70, 30, {8, 192, 270, true}},      // a long speed pushes the rate right
      {190, 40, 30, {8, 206, 256, true}},      // a long mode pushes the speed right
      {150, 90, 50, {8, 170, 268, true}},      // packed from the right edge
      {250, 90, 50, {8, 170, 268, false}},     // no room: the caller shortens the mode text
  };
  for (const Case &c : cases) {
    const Chip8DebugLine line = chip8_debuglayout(c.mode, c.speed, c.fps, 320);
    EXPECT_EQ(line.modex, c.want.modex) << c.mode << " " << c.speed << " " << c.fps;
    EXPECT_EQ(line.speedx, c.want.speedx) << c.mode << " " << c.speed << " " << c.fps;
    EXPECT_EQ(line.fpsx, c.want.fpsx) << c.mode << " " << c.speed << " " << c.fps;
    EXPECT_EQ(line.fits, c.want.fits) << c.mode << " " << c.speed << " " << c.fps;
  }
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

// A presentation that would show what the last one showed composes nothing and hands nothing to
// the window; the picture stays the one a fresh composition makes.
TEST_F(Chip8ScreenTest, AnUnchangedPictureIsComposedOnce) {
  chip8.chip_screen[3] = 0x81;
  chip8_updatescreen();
  const uint32_t composed = chip8screen.compositions;
  int w = 0, h = 0;
  const std::vector<uint32_t> first = ZVL_video_lastframe(&w, &h);
  for (int i = 0; i < 10; ++i) chip8_updatescreen();
  EXPECT_EQ(chip8screen.compositions, composed);
  EXPECT_EQ(chip8.chip8_framespresented, 11u);  // every presentation is still counted

  // Each change of what the picture is made of composes once more.
  struct Change {
    const char *what;
    void (*apply)();
  } changes[] = {
      {"a draw", [] { chip8.chip_screen[40] ^= 0x10; }},
      {"the colour scheme", [] { chip8_initcolorscheme(2); }},
      {"the pixel shape", [] { chip8screen.pixels = CHIP8_PIXELS_SQUARE; }},
      {"the debug overlay", [] { chip8settings.chip_debugmode = 1; }},
      {"a register on the overlay", [] { chip8.chip_vreg[4] = 9; }},
      {"high resolution", [] { chip8.chip_screenwidth = 128, chip8.chip_screenheight = 64; }},
      {"someone else drew on the screen", [] { chip8screen_invalidate(); }},
  };
  for (const Change &c : changes) {
    const uint32_t before = chip8screen.compositions;
    c.apply();
    chip8_updatescreen();
    chip8_updatescreen();
    EXPECT_EQ(chip8screen.compositions, before + 1) << c.what;
  }
  // The frame shown after the skipped compositions is the one a composition makes.
  const std::vector<uint32_t> kept = ZVL_video_lastframe(&w, &h);
  chip8screen_invalidate();
  chip8_updatescreen();
  EXPECT_EQ(ZVL_video_lastframe(&w, &h), kept);
  EXPECT_NE(kept, first);
}

// A key wait gives every frame back and the frame loop presents each one: with the picture
// standing still only the first presentation composes; a hot key that changes what is shown
// composes once more (the overlay, once on, may compose again as its texts change).
TEST_F(Chip8ScreenTest, KeyWaitComposesOnlyWhenThePictureChanges) {
  using namespace chip8test;
  struct Case {
    const char *what;
    std::vector<HeadlessKeyEvent> keys;
    uint32_t compositions;
    bool atleast;  // the overlay's texts may add compositions of their own
  } cases[] = {
      {"no change", {{10, '7', true}, {11, '7', false}}, 1, false},
      {"colour scheme key", {{3, VK_F2, true}, {4, VK_F2, false}, {10, '7', true}, {11, '7', false}}, 2, false},
      {"debug level key", {{3, VK_F12, true}, {4, VK_F12, false}, {10, '7', true}, {11, '7', false}}, 2, true},
  };
  for (const Case &c : cases) {
    chip8screen_reset();
    chip8settings.chip_debugmode = 0;
    chip8_resetcpu();
    chip8.chip_screen[0] = 0xF0;
    // Frames counted from now: the clock goes on from the case before.
    std::vector<HeadlessKeyEvent> keys = c.keys;
    for (HeadlessKeyEvent &e : keys) e.frame += headless_clock() / HEADLESS_FRAME_MS;
    headless_setkeys(keys);
    load({0xF30A, 0x1202});
    const uint32_t presented = chip8.chip8_framespresented;
    // The wait lasts across frames; each frame presents the same picture.
    for (int f = 0; f < 50 && chip8.chip_programcounter == 0; f++) run_frame();
    EXPECT_EQ(chip8.chip_vreg[3], 7) << c.what;
    EXPECT_GE(chip8.chip8_framespresented - presented, 10u) << c.what;  // one a frame
    if (c.atleast) {
      EXPECT_GE(chip8screen.compositions, c.compositions) << c.what;
      EXPECT_LT(chip8screen.compositions, chip8.chip8_framespresented - presented) << c.what;
    } else {
      EXPECT_EQ(chip8screen.compositions, c.compositions) << c.what;
    }
    release_all_keys();
  }
}
