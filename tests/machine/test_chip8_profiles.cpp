// Platform presets run the shared test suite's quirks, flags and scrolling programs the way the
// suite says a pass looks, with the platform picked by writing the suite's choice to 0x1FF instead
// of going through its menu. Also the switches one at a time on small programs.
#include <filesystem>
#include <string>
#include <vector>

#include "chip8_testutil.h"
#include "corefile/corefile.h"
#include "machine/chip8profile.h"
#include "machine/chip8xo.h"

using namespace chip8test;

namespace {

const std::filesystem::path kRoms = TELLARIX_ROMS_DIR;

// Rows of the display's pixels as text ('#' set in either plane).
std::vector<std::string> physical_rows() {
  std::vector<std::string> r;
  for (int y = 0; y < chip8.chip_screenheight; y++) {
    std::string line;
    for (int x = 0; x < chip8.chip_screenwidth; x++) {
      const int index = (y * chip8.chip_screenwidth + x) / 8;
      const bool second = (chip8.chip_screen2[index] >> (7 - (x & 7))) & 1;
      line += pixel(x, y) || second ? '#' : '.';
    }
    r.push_back(line);
  }
  return r;
}

// Whether the low-resolution display is drawn doubled on 128x64 pixels (half-pixel scrolls).
bool doubled() { return chip8.chip_extendedmode == 0 && chip8.chip_screenwidth == 128; }

// Rows of the display at its resolution as text. A doubled low-resolution display reads one
// character per 2x2 block; a block that is not all set or all clear reads '?'.
std::vector<std::string> rows() {
  const std::vector<std::string> r = physical_rows();
  if (!doubled()) return r;
  std::vector<std::string> half;
  for (size_t y = 0; y + 1 < r.size(); y += 2) {
    std::string line;
    for (size_t x = 0; x + 1 < r[y].size(); x += 2) {
      const int set = (r[y][x] == '#') + (r[y][x + 1] == '#') + (r[y + 1][x] == '#') + (r[y + 1][x + 1] == '#');
      line += set == 4 ? '#' : set == 0 ? '.' : '?';
    }
    half.push_back(line);
  }
  return half;
}

// Result signs counted on the picture as the tests see it.
int count_signs(const char *const sign[3]) { return chip8test::count_signs(rows(), sign); }

// Runs frames as the main loop does until the program waits for a key (the next instruction is
// FX0A, which would wait for ever here) or max_frames have passed. Returns whether it came to
// the wait.
bool run_until_keywait(int max_frames) {
  for (int f = 0; f < max_frames && chip8.chip_exit == 0; f++) {
    advance(HEADLESS_FRAME_MS);
    chip8.framestep = 1.0f;
    chip8.chip_currenttick = 0;
    chip8_beginframe(1.0f);
    do {
      const uint32_t pc = static_cast<uint32_t>(chip8.chip_programcounter);
      const uint32_t op = (chip8_memread(pc) << 8) | chip8_memread(pc + 1);
      if ((op & 0xF0FF) == 0xF00A) {
        chip8_updatescreen();
        return true;
      }
      chip8_runcpu(1.0f);
      chip8.chip_currenttick++;
    } while (chip8_frameticks(1.0f) > static_cast<double>(chip8.chip_currenttick) && chip8.chip_exit == 0);
    if (chip8.tellarix_enabled == 0) chip8_updatescreen();
    chip8_getkeys();
  }
  return false;
}

class SuiteTest : public Chip8Test {
 protected:
  // Loads a suite program as the main loop does, installs the preset and writes the menu choice.
  void start(const char *name, Chip8Platform platform, int choice, uint32_t tickrate = 0) {
    const std::filesystem::path dir = kRoms / "test-suite";
    if (!std::filesystem::exists(dir / name)) GTEST_SKIP() << "program folder not present: " << dir;
    corefile_mountimage(dir.c_str(), 2);
    ::testing::internal::CaptureStdout();
    ASSERT_EQ(chip8_loadrom(name), 1);
    Chip8Profile profile = chip8_presetprofile(platform);
    if (tickrate) profile.ticksperframe = chip8_tickrate_to_ticks(tickrate);
    chip8_applyprofile(profile);
    chip8_resetcpu();
    ::testing::internal::GetCapturedStdout();
    if (choice) chip8_memwrite(chip8_flatoffset(0x1FF), static_cast<uint8_t>(choice));
  }
  void TearDown() override {
    corefile_reset();
    Chip8Test::TearDown();
  }
};

struct SuiteCase {
  const char *platform;
  int choice;             // the value for 0x1FF
  uint32_t tickrate = 0;  // instructions per 60th of a second; 0: the preset's own speed
};

std::string case_name(const ::testing::TestParamInfo<SuiteCase> &info) {
  return std::string(info.param.platform) + "_" + std::to_string(info.param.choice) + "_" +
         std::to_string(info.param.tickrate);
}

Chip8Platform platform_of(const char *name) {
  Chip8Platform p = CHIP8_PLATFORM_SCHIP;
  EXPECT_TRUE(chip8_findplatform(name, &p)) << name;
  return p;
}

// ----- Quirks screen: every one of the six lines carries a check mark -----------------------------

class QuirksScreen : public SuiteTest, public ::testing::WithParamInterface<SuiteCase> {};

TEST_P(QuirksScreen, EveryLineShowsACheck) {
  const SuiteCase &c = GetParam();
  start("5-quirks.ch8", platform_of(c.platform), c.choice, c.tickrate);
  if (IsSkipped()) return;
  ::testing::internal::CaptureStdout();
  const bool waits = run_until_keywait(1500);
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(out.find("not supported"), std::string::npos);
  ASSERT_TRUE(waits) << "no result screen\n" << screen_text();
  const std::vector<std::string> r = rows();
  const char *names[6] = {"vF reset", "memory", "display wait", "clipping", "shifting", "jumping"};
  // The result lines are 5 rows apart from row 1; the sign stands at column 59 (low resolution),
  // or at the same place scaled in high resolution.
  const int scale = static_cast<int>(r[0].size()) / 64;
  for (int line = 0; line < 6; line++)
    EXPECT_TRUE(sign_at(r, 59 * scale, (2 + 5 * line) * scale, kCheck)) << names[line] << "\n" << screen_text();
  EXPECT_EQ(count_signs(kCross), 0) << screen_text();
}

INSTANTIATE_TEST_SUITE_P(Presets, QuirksScreen,
                         // The display wait must hold at a high speed as well.
                         ::testing::Values(SuiteCase{"chip8", 1}, SuiteCase{"chip8", 1, 1000},
                                           SuiteCase{"hybridvip", 1}, SuiteCase{"schipmodern", 2},
                                           SuiteCase{"schipmodern", 2, 1000}, SuiteCase{"schip11", 4},
                                           SuiteCase{"schip11", 4, 1000}, SuiteCase{"xochip", 3}),
                         case_name);

// ----- Flags screen: every result slot carries a check ---------------------------------------------

class FlagsScreen : public SuiteTest, public ::testing::WithParamInterface<const char *> {};

TEST_P(FlagsScreen, AllFortySevenChecks) {
  start("4-flags.ch8", platform_of(GetParam()), 0);
  if (IsSkipped()) return;
  ::testing::internal::CaptureStdout();
  run_until_keywait(600);
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(count_signs(kCross), 0) << screen_text();
  EXPECT_EQ(count_signs(kCheck), 47) << screen_text();
}

INSTANTIATE_TEST_SUITE_P(Presets, FlagsScreen,
                         ::testing::Values("chip8", "hybridvip", "modern", "chip48", "schip10", "schip11",
                                           "schipmodern"));

// ----- Scrolling screen: every arrow inside its box -----------------------------------------------

// The boxes the scrolling screen draws: a 10-pixel top edge and side columns one pixel outside it,
// 10 rows long (neighbouring boxes may share edges), each pixel s x s display pixels. Returns
// each box as the left end of its top edge, in display pixels.
std::vector<std::pair<int, int>> find_boxes(const std::vector<std::string> &r, int s) {
  std::vector<std::pair<int, int>> boxes;
  const int h = static_cast<int>(r.size()), w = h ? static_cast<int>(r[0].size()) : 0;
  auto set = [&](int x, int y) {
    for (int dy = 0; dy < s; dy++)
      for (int dx = 0; dx < s; dx++) {
        const int px = x + dx, py = y + dy;
        if (px < 0 || py < 0 || px >= w || py >= h || r[py][px] != '#') return false;
      }
    return true;
  };
  for (int y = 0; y + 11 * s < h; y++) {
    for (int x = s; x + 10 * s < w; x++) {
      bool box = true;
      for (int k = 0; k < 10 && box; k++) box = set(x + k * s, y);
      for (int k = 1; k <= 10 && box; k++) box = set(x - s, y + k * s) && set(x + 10 * s, y + k * s);
      if (box) boxes.push_back({x, y});
    }
  }
  return boxes;
}

class ScrollingScreen : public SuiteTest, public ::testing::WithParamInterface<SuiteCase> {};

TEST_P(ScrollingScreen, EveryArrowEndsInItsBox) {
  const SuiteCase &c = GetParam();
  start("8-scrolling.ch8", platform_of(c.platform), c.choice, c.tickrate);
  if (IsSkipped()) return;
  ::testing::internal::CaptureStdout();
  ASSERT_TRUE(run_until_keywait(600)) << screen_text();
  ::testing::internal::GetCapturedStdout();
  // Pixel by pixel: with half-pixel scrolls the arrows lie between the low-resolution pixels, and
  // the boxes are drawn with 2x2 blocks.
  const std::vector<std::string> r = physical_rows();
  const int s = doubled() ? 2 : 1;
  // The legacy choice runs where low-resolution pixels are drawn doubled.
  EXPECT_EQ(s == 2, c.choice == 2) << chip8.chip_screenwidth << "x" << chip8.chip_screenheight;
  const auto boxes = find_boxes(r, s);
  // Three boxes on SuperChip's screen, four on XO-CHIP's.
  ASSERT_EQ(boxes.size(), c.choice >= 4 ? 4u : 3u) << screen_text();
  // Every set pixel belongs to a box's outline or lies inside one, and every box holds an arrow.
  std::vector<std::string> allowed(r.size(), std::string(r[0].size(), '.'));
  for (const auto &[bx, by] : boxes) {
    int inside = 0;
    for (int y = by; y < by + 12 * s; y++)
      for (int x = bx - s; x < bx + 11 * s; x++) {
        allowed[y][x] = '#';
        if (y >= by + s && y < by + 11 * s && x >= bx && x < bx + 10 * s) inside += r[y][x] == '#';
      }
    EXPECT_GT(inside, 8 * s * s) << "empty box at " << bx << "," << by << "\n" << screen_text();
  }
  for (size_t y = 0; y < r.size(); y++) {
    for (size_t x = 0; x < r[y].size(); x++) {
      if (r[y][x] == '#') {
        ASSERT_EQ(allowed[y][x], '#') << "pixel outside the boxes at " << x << "," << y << "\n" << screen_text();
      }
    }
  }
}

// 1: SuperChip low resolution (whole-pixel scrolls), 2: SuperChip 1.1 low resolution (half-pixel
// scrolls), 3: SuperChip high resolution, 4 and 5: XO-CHIP low and high resolution.
INSTANTIATE_TEST_SUITE_P(Presets, ScrollingScreen,
                         ::testing::Values(SuiteCase{"schipmodern", 1}, SuiteCase{"schipmodern", 3},
                                           SuiteCase{"schip11", 3}, SuiteCase{"schip11", 2},
                                           SuiteCase{"schip", 1},
                                           SuiteCase{"schip", 3}, SuiteCase{"xochip", 4},
                                           SuiteCase{"xochip", 5}),
                         case_name);

// ----- Each switch on its own, both ways -----------------------------------------------------------

// What a switch case reads back after running.
enum class Reading { V1, VF, IAddress, PcAddress, MemoryAtI, PixelsSet, Draws, DelayTimer };

struct SwitchCase {
  const char *name;
  const char *quirks;                // applied to the designed SuperChip preset
  std::vector<uint16_t> program;     // loaded at 0x200
  int frames;                        // 0: run `steps` instructions instead of frames
  int steps;
  Reading reading;
  int want;
};

int read_back(Reading r) {
  switch (r) {
    case Reading::V1: return chip8.chip_vreg[1];
    case Reading::VF: return chip8.chip_vreg[15];
    case Reading::IAddress: return (chip8.chip_iregister + 0x200) & 0xFFFFF;
    case Reading::PcAddress: return (chip8.chip_programcounter + 0x200) & 0xFFFFF;
    case Reading::MemoryAtI: return chip8_memread(static_cast<uint32_t>(chip8.chip_iregister));
    case Reading::PixelsSet: {
      int n = 0;
      for (uint8_t b : chip8.chip_screen) n += __builtin_popcount(b);
      return n;
    }
    case Reading::Draws: return chip8.chip_vreg[2];
    case Reading::DelayTimer: return chip8.chip_delaytimer;
  }
  return -1;
}

class SwitchTest : public Chip8Test, public ::testing::WithParamInterface<SwitchCase> {};

TEST_P(SwitchTest, BehavesAsTheSwitchSays) {
  const SwitchCase &c = GetParam();
  Chip8Profile p = chip8_presetprofile(CHIP8_PLATFORM_SCHIP);
  std::string error;
  ASSERT_TRUE(chip8_setquirks(&p, c.quirks, &error)) << error;
  chip8_applyprofile(p);
  chip8_resetcpu();
  uint32_t at = 0;
  for (uint16_t w : c.program) load({w}, (at++) * 2);
  for (uint32_t k = 0; k < 32; k++) chip8_memwrite(0x100 + k, 0xFF);  // sprite rows at 0x300
  if (p.flatmemory == CHIP8_QUIRK_ON) {
    load({0x2300}, chip8_flatoffset(0x100));  // low memory: call 0x300
    load({0x00EE}, 0x100);                     // 0x300: return
  }
  if (c.frames)
    run_frames(c.frames);
  else
    step(c.steps);
  EXPECT_EQ(read_back(c.reading), c.want);
}

// Low-resolution sprite of all-set rows at 0x300; V2 counts the draws a frame allows.
const std::vector<uint16_t> kDrawLoop = {0xA300, 0x6000, 0x6100, 0x6200, 0xD011, 0x7201, 0x1208};

INSTANTIATE_TEST_SUITE_P(
    Switches, SwitchTest,
    ::testing::Values(
        SwitchCase{"shift_on", "shift=on", {0x6105, 0x6203, 0x8126}, 0, 3, Reading::V1, 2},
        SwitchCase{"shift_off", "shift=off", {0x6105, 0x6203, 0x8126}, 0, 3, Reading::V1, 1},
        SwitchCase{"shiftleft_off", "shift=off", {0x6105, 0x6283, 0x812E}, 0, 3, Reading::VF, 1},
        SwitchCase{"memory_plus_x_plus_1", "loadstore=off,incrementx=off", {0xA300, 0xF155}, 0, 2, Reading::IAddress, 0x302},
        SwitchCase{"memory_plus_x", "loadstore=off,incrementx=on", {0xA300, 0xF165}, 0, 2, Reading::IAddress, 0x301},
        SwitchCase{"memory_unchanged", "loadstore=on,incrementx=on", {0xA300, 0xF155}, 0, 2, Reading::IAddress, 0x300},
        SwitchCase{"jump_vx", "jump=on", {0x6002, 0x6304, 0xB300}, 0, 3, Reading::PcAddress, 0x304},
        SwitchCase{"jump_v0", "jump=off", {0x6002, 0x6304, 0xB300}, 0, 3, Reading::PcAddress, 0x302},
        SwitchCase{"logic_resets_vf", "logic=on", {0x6F05, 0x8012}, 0, 2, Reading::VF, 0},
        SwitchCase{"logic_keeps_vf", "logic=off", {0x6F05, 0x8013}, 0, 2, Reading::VF, 5},
        // FX75 keeps V0..VX apart from memory, and FX85 brings them back.
        SwitchCase{"flag_registers", "flags=on", {0x6007, 0xA400, 0xF075, 0x6000, 0xF085, 0x8104}, 0, 6, Reading::V1, 7},
        SwitchCase{"flag_registers_memory", "flags=on", {0x6007, 0xA400, 0xF075}, 0, 3, Reading::MemoryAtI, 0},
        SwitchCase{"flags_in_memory", "flags=off", {0x6007, 0xA400, 0xF075}, 0, 3, Reading::MemoryAtI, 7},
        // Address 0x005 is low memory (the font's sixth byte, the top row 0x20 of "1") in the flat
        // map; the designed map reads program memory at 0x205 instead (0x34 of the third word).
        SwitchCase{"flat_low_memory", "flatmemory=on", {0xA004, 0xF165, 0x1234}, 0, 2, Reading::V1, 0x20},
        SwitchCase{"designed_low_memory", "flatmemory=off", {0xA004, 0xF165, 0x1234}, 0, 2, Reading::V1, 0x34},
        // A subroutine called from low memory returns there: 0x200 jumps to 0x100, which calls
        // 0x300, whose return lands on 0x102.
        SwitchCase{"flat_call_from_low_memory", "flatmemory=on", {0x1100}, 0, 3, Reading::PcAddress, 0x102},
        SwitchCase{"flat_font_digit", "flatmemory=on", {0x6008, 0xF029, 0xF065, 0x8100}, 0, 4, Reading::V1, 0xF0},
        // An 8-wide row at x = 60: wrapped, all 8 pixels land; clipped, only 4.
        SwitchCase{"wrap_on", "wrap=on", {0xA300, 0x603C, 0x6100, 0xD011}, 0, 4, Reading::PixelsSet, 8},
        SwitchCase{"wrap_off", "wrap=off", {0xA300, 0x603C, 0x6100, 0xD011}, 0, 4, Reading::PixelsSet, 4},
        // 3 rows from y = 30: wrapped, all 3 rows; clipped, 2.
        SwitchCase{"wrap_rows_on", "wrap=on", {0xA300, 0x6000, 0x611E, 0xD013}, 0, 4, Reading::PixelsSet, 24},
        SwitchCase{"wrap_rows_off", "wrap=off", {0xA300, 0x6000, 0x611E, 0xD013}, 0, 4, Reading::PixelsSet, 16},
        SwitchCase{"dxy0_none", "dxy0=off", {0xA300, 0x6000, 0x6100, 0xD010}, 0, 4, Reading::PixelsSet, 0},
        SwitchCase{"dxy0_8x16", "dxy0=8x16", {0xA300, 0x6000, 0x6100, 0xD010}, 0, 4, Reading::PixelsSet, 128},
        SwitchCase{"dxy0_16x16", "dxy0=16x16", {0xA300, 0x6000, 0x6100, 0xD010}, 0, 4, Reading::PixelsSet, 256},
        SwitchCase{"resclear_on", "resclear=on", {0xA300, 0x6000, 0x6100, 0xD013, 0x00FF}, 0, 5, Reading::PixelsSet, 0},
        SwitchCase{"resclear_off", "resclear=off", {0xA300, 0x6000, 0x6100, 0xD013, 0x00FF}, 0, 5, Reading::PixelsSet, 24},
        // The display wait lets one draw through a frame (V2 counts the draws after the first);
        // without it 3 frames of 25 instructions run the three-instruction loop 24 times.
        SwitchCase{"vblank_on", "vblank=on", kDrawLoop, 3, 0, Reading::Draws, 2},
        SwitchCase{"vblank_off", "vblank=off", kDrawLoop, 3, 0, Reading::Draws, 24},
        // A delay of 60 over 26 frames: 60 Hz steps take 31, 50 Hz steps 25 (each counted from
        // the frame after the one that set it).
        SwitchCase{"timer60_on", "timer60=on", {0x603C, 0xF015, 0x1204}, 26, 0, Reading::DelayTimer, 60 - 31},
        SwitchCase{"timer60_off", "timer60=off", {0x603C, 0xF015, 0x1204}, 26, 0, Reading::DelayTimer, 60 - 25},
        // A low-resolution row of 8 drawn, scrolled down by 1 and drawn again: with half-pixel
        // scrolls the 2x2 blocks overlap by one row (a collision, 32 pixels left); otherwise the
        // row moves clear of the second draw.
        SwitchCase{"halfscroll_on_collides", "halfscroll=on", {0xA300, 0x6000, 0x6100, 0xD011, 0x00C1, 0xD011}, 0, 6, Reading::VF, 1},
        SwitchCase{"halfscroll_on_pixels", "halfscroll=on", {0xA300, 0x6000, 0x6100, 0xD011, 0x00C1, 0xD011}, 0, 6, Reading::PixelsSet, 32},
        SwitchCase{"halfscroll_off_collides", "halfscroll=off", {0xA300, 0x6000, 0x6100, 0xD011, 0x00C1, 0xD011}, 0, 6, Reading::VF, 0},
        SwitchCase{"halfscroll_off_pixels", "halfscroll=off", {0xA300, 0x6000, 0x6100, 0xD011, 0x00C1, 0xD011}, 0, 6, Reading::PixelsSet, 16},
        // Clipped at the right edge in 2x2 blocks: 4 of 8 columns, 16 pixels.
        SwitchCase{"halfscroll_clips_blocks", "halfscroll=on,wrap=off", {0xA300, 0x603C, 0x6100, 0xD011}, 0, 4, Reading::PixelsSet, 16}),
    [](const auto &info) { return std::string(info.param.name); });

// ----- Half-pixel scrolls: every pixel after one scroll ----------------------------------------------

struct HalfScrollCase {
  const char *name;
  uint16_t scroll;  // 00CN, 00FB or 00FC
  int dx, dy;       // the move in display pixels
};

// The move is the same count of display pixels with the switch on or off; with it on in low
// resolution a display pixel is half a low-resolution pixel, and sprites are drawn 2x2.
class HalfScrollTest : public Chip8Test, public ::testing::WithParamInterface<std::tuple<HalfScrollCase, int>> {};

TEST_P(HalfScrollTest, MovesTheBlockByDisplayPixels) {
  const auto &[c, mode] = GetParam();  // mode 0: switch on, low resolution; 1: off; 2: on, high
  Chip8Profile p = chip8_presetprofile(CHIP8_PLATFORM_SCHIP11);
  p.halfscroll = mode == 1 ? CHIP8_QUIRK_OFF : CHIP8_QUIRK_ON;
  p.vblank = CHIP8_QUIRK_OFF;
  chip8_applyprofile(p);
  chip8_resetcpu();
  for (uint32_t k = 0; k < 2; k++) chip8_memwrite(chip8_flatoffset(0x300 + k), 0xFF);
  // Two rows of 8 at (8, 8) in the display's own pixels, then the scroll.
  load({mode == 2 ? uint16_t{0x00FF} : uint16_t{0x00FE}, 0xA300, 0x6008, 0x6108, 0xD012, c.scroll});
  step(6);
  const int scale = mode == 0 ? 2 : 1;
  ASSERT_EQ(chip8.chip_screenwidth, mode == 1 ? 64 : 128);
  ASSERT_EQ(chip8.chip_screenheight, mode == 1 ? 32 : 64);
  const int left = 8 * scale + c.dx, top = 8 * scale + c.dy;
  std::string wrong;
  for (int y = 0; y < chip8.chip_screenheight; y++)
    for (int x = 0; x < chip8.chip_screenwidth; x++) {
      const bool want = x >= left && x < left + 8 * scale && y >= top && y < top + 2 * scale;
      if (pixel(x, y) != want) wrong += " (" + std::to_string(x) + "," + std::to_string(y) + ")";
    }
  EXPECT_TRUE(wrong.empty()) << "wrong pixels:" << wrong << "\n" << screen_text();
}

INSTANTIATE_TEST_SUITE_P(Scrolls, HalfScrollTest,
                         ::testing::Combine(::testing::Values(HalfScrollCase{"down1", 0x00C1, 0, 1},
                                                              HalfScrollCase{"down5", 0x00C5, 0, 5},
                                                              HalfScrollCase{"right", 0x00FB, 4, 0},
                                                              HalfScrollCase{"left", 0x00FC, -4, 0}),
                                            ::testing::Values(0, 1, 2)),
                         [](const auto &info) {
                           const int mode = std::get<1>(info.param);
                           return std::string(std::get<0>(info.param).name) +
                                  (mode == 0 ? "_lores_half" : mode == 1 ? "_lores_whole" : "_hires");
                         });

TEST(ProfilePresets, OnlySuperChip11ScrollsByHalfPixels) {
  for (int k = 0; k < CHIP8_NUMPLATFORMS; k++) {
    const auto platform = static_cast<Chip8Platform>(k);
    EXPECT_EQ(chip8_presetprofile(platform).halfscroll == CHIP8_QUIRK_ON, platform == CHIP8_PLATFORM_SCHIP11)
        << chip8_platformname(platform);
  }
}

// XO-CHIP's instructions with either timer: a taken skip passes the whole four-byte F000 NNNN,
// and the next one loads I.
TEST_F(Chip8Test, XoChipInstructionsRunWithEitherTimer) {
  for (const uint8_t timer60 : {CHIP8_QUIRK_ON, CHIP8_QUIRK_OFF}) {
    Chip8Profile p = chip8_presetprofile(CHIP8_PLATFORM_XOCHIP);
    p.timer60 = timer60;
    chip8_applyprofile(p);
    chip8_resetcpu();
    load({0x6001, 0x3001, 0xF000, 0x1234, 0xF000, 0x0345});
    step(3);
    EXPECT_EQ((chip8.chip_iregister + 0x200) & 0xFFFFF, 0x345) << int{timer60};
    EXPECT_EQ(chip8.chip_programcounter, 0x0C) << int{timer60};
  }
}

TEST_F(Chip8Test, XoChipKeepsItsLowResolutionWithHalfScrollsAsked) {
  Chip8Profile p = chip8_presetprofile(CHIP8_PLATFORM_XOCHIP);
  p.halfscroll = CHIP8_QUIRK_ON;
  chip8_applyprofile(p);
  chip8_resetcpu();
  load({0x00FF, 0x00FE});
  step(2);
  EXPECT_EQ(chip8.chip_screenwidth, 64);
  EXPECT_EQ(chip8.chip_screenheight, 32);
}

TEST(ProfileNames, PresetsAndAliasesIgnoreCase) {
  const std::pair<const char *, Chip8Platform> names[] = {
      {"schip", CHIP8_PLATFORM_SCHIP},          {"VIP", CHIP8_PLATFORM_VIP},
      {"originalchip8", CHIP8_PLATFORM_CHIP8},  {"HybridVIP", CHIP8_PLATFORM_HYBRIDVIP},
      {"modernChip8", CHIP8_PLATFORM_MODERN},   {"chip48", CHIP8_PLATFORM_CHIP48},
      {"superchip1", CHIP8_PLATFORM_SCHIP10},   {"Schip11", CHIP8_PLATFORM_SCHIP11},
      {"superchip", CHIP8_PLATFORM_SCHIPMODERN}, {"xochip", CHIP8_PLATFORM_XOCHIP}};
  for (const auto &[name, want] : names) {
    Chip8Platform got = CHIP8_NUMPLATFORMS;
    EXPECT_TRUE(chip8_findplatform(name, &got)) << name;
    EXPECT_EQ(got, want) << name;
  }
  Chip8Platform got = CHIP8_PLATFORM_VIP;
  EXPECT_FALSE(chip8_findplatform("chip8x", &got));
  EXPECT_FALSE(chip8_findplatform("", &got));
  EXPECT_EQ(got, CHIP8_PLATFORM_VIP);  // untouched when not found
  // Every preset's name finds that preset again.
  for (int k = 0; k < CHIP8_NUMPLATFORMS; k++) {
    const auto platform = static_cast<Chip8Platform>(k);
    EXPECT_TRUE(chip8_findplatform(chip8_platformname(platform), &got));
    EXPECT_EQ(got, platform);
  }
}

TEST(ProfileNames, BadSettingsLeaveTheProfileAlone) {
  Chip8Profile p = chip8_presetprofile(CHIP8_PLATFORM_CHIP48);
  const Chip8Profile before = p;
  std::string error;
  EXPECT_FALSE(chip8_setquirks(&p, "shift=off,wrap=sometimes", &error));
  EXPECT_NE(error.find("sometimes"), std::string::npos);
  EXPECT_EQ(p.shift, before.shift);  // the good first half is not applied either
  EXPECT_FALSE(chip8_setquirks(&p, "halfscroll=half", &error));
  EXPECT_NE(error.find("halfscroll"), std::string::npos);
  EXPECT_TRUE(chip8_setquirks(&p, "shift=off,,wrap=1,halfscroll=on", &error)) << error;
  EXPECT_EQ(p.shift, CHIP8_QUIRK_OFF);
  EXPECT_EQ(p.wrap, CHIP8_QUIRK_ON);
  EXPECT_EQ(p.halfscroll, CHIP8_QUIRK_ON);
  EXPECT_TRUE(chip8_setquirks(&p, "halfscroll=off", &error)) << error;
  EXPECT_EQ(p.halfscroll, CHIP8_QUIRK_OFF);
}

// Every switch of the table is set, shown and refused through its own entry: each value it takes
// lands in its own field alone, and a value it does not take names the values it does.
TEST(ProfileNames, EverySwitchOfTheTableSetsItsOwnField) {
  for (int k = 0; k < CHIP8_NUMQUIRKS; k++) {
    const Chip8Switch &s = chip8_switches[k];
    std::vector<std::pair<const char *, const char *>> values = {{"on", "on"}, {"off", "off"}};
    if (s.values == CHIP8_VALUES_LORES) values.push_back({"lores", "lores"});
    if (s.values == CHIP8_VALUES_DXY0) values = {{"on", "16x16"}, {"off", "off"}, {"8x16", "8x16"}, {"16x16", "16x16"}};
    for (const auto &[value, shown] : values) {
      Chip8Profile p;
      const Chip8Profile before = p;
      std::string error;
      ASSERT_TRUE(chip8_setquirk(&p, std::string(s.name) + "=" + value, &error)) << s.name << ": " << error;
      EXPECT_STREQ(chip8_quirkvalue(p, k), shown) << s.name;
      for (int other = 0; other < CHIP8_NUMQUIRKS; other++) {
        if (other == k) continue;
        EXPECT_EQ(chip8_getquirk(p, other), chip8_getquirk(before, other)) << s.name << " moved " << other;
      }
    }
    Chip8Profile p;
    std::string error;
    EXPECT_FALSE(chip8_setquirk(&p, std::string(s.name) + "=sometimes", &error));
    EXPECT_NE(error.find(chip8_switchvalues(s)), std::string::npos) << error;
    EXPECT_FALSE(chip8_setquirk(&p, std::string(s.name) + "x=on", &error));
    const std::string listed = std::string(s.name) + (k + 1 < CHIP8_NUMQUIRKS ? "," : ")");
    EXPECT_NE(error.find(listed), std::string::npos) << error;  // the list of names has it
  }
}

TEST(ProfileNames, SpeedConversions) {
  // Instructions per 60th of a second: 2 ticks each in a 50th; instructions per second: 25 a tick.
  const std::pair<uint32_t, int32_t> rates[] = {{15, 36}, {12, 29}, {30, 72}, {100, 240}, {1000, 2400}};
  for (const auto &[rate, ticks] : rates) EXPECT_EQ(chip8_tickrate_to_ticks(rate), ticks) << rate;
  const std::pair<uint32_t, int32_t> speeds[] = {{1250, 50}, {60000, 2400}, {25, 1}, {12, 1}};
  for (const auto &[speed, ticks] : speeds) EXPECT_EQ(chip8_speed_to_ticks(speed), ticks) << speed;
}

}  // namespace


// ----- Keypad screen, FX0A: the wait halts with the timers running and ends on the release -------

class KeypadScreen : public SuiteTest, public ::testing::WithParamInterface<const char *> {};

TEST_P(KeypadScreen, GetKeyHaltsAndWaitsForTheRelease) {
  start("6-keypad.ch8", platform_of(GetParam()), 3);
  if (IsSkipped()) return;
  // Key 1 held for half a second, well after the program has begun to wait.
  headless_setkeys({{60, '1', true}, {85, '1', false}});
  ::testing::internal::CaptureStdout();
  for (int f = 0; f < 160 && chip8.chip_exit == 0; f++) run_frame();
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(count_signs(kCross), 0) << screen_text();
  EXPECT_EQ(count_signs(kCheck), 1) << screen_text();
}

INSTANTIATE_TEST_SUITE_P(Presets, KeypadScreen, ::testing::Values("chip8", "schip11", "schipmodern", "xochip"));
