// Platform presets run the shared test suite's quirks, flags and scrolling programs the way the
// suite says a pass looks, with the platform picked by writing the suite's choice to 0x1FF instead
// of going through its menu. Also the switches one at a time on small programs.
#include <filesystem>
#include <string>
#include <vector>

#include "chip8_testutil.h"
#include "corefile/corefile.h"
#include "emulator/chip8profile.h"
#include "emulator/chip8xo.h"

using namespace chip8test;

namespace {

const std::filesystem::path kRoms = TELLARIX_ROMS_DIR;

// Rows of the display as text ('#' set in either plane).
std::vector<std::string> rows() {
  std::vector<std::string> r;
  for (int y = 0; y < chip8.chip_screenheight; y++) {
    std::string line;
    for (int x = 0; x < chip8.chip_screenwidth; x++) {
      const int index = (y * chip8.chip_screenwidth + x) / 8;
      const bool second = (chip8xo.chip_screen2[index] >> (7 - (x & 7))) & 1;
      line += pixel(x, y) || second ? '#' : '.';
    }
    r.push_back(line);
  }
  return r;
}

// The suite's 3x3 result signs, each on a clear border.
const char *const kCheck[3] = {"#.#", "##.", "#.."};
const char *const kCross[3] = {"#.#", ".#.", "#.#"};

bool sign_at(const std::vector<std::string> &r, int x, int y, const char *const sign[3]) {
  for (int dy = -1; dy <= 3; dy++) {
    for (int dx = -1; dx <= 3; dx++) {
      const int px = x + dx, py = y + dy;
      const bool set = py >= 0 && py < static_cast<int>(r.size()) && px >= 0 &&
                       px < static_cast<int>(r[py].size()) && r[py][px] == '#';
      const bool inner = dx >= 0 && dx < 3 && dy >= 0 && dy < 3;
      if (set != (inner && sign[dy][dx] == '#')) return false;
    }
  }
  return true;
}

int count_signs(const char *const sign[3]) {
  const std::vector<std::string> r = rows();
  int n = 0;
  for (int y = 0; y < static_cast<int>(r.size()); y++)
    for (int x = 0; x < static_cast<int>(r[y].size()); x++) n += sign_at(r, x, y, sign);
  return n;
}

// Runs frames as the main loop does until the program waits for a key (the next instruction is
// FX0A, which would wait for ever here) or max_frames have passed. Returns whether it came to
// the wait.
bool run_until_keywait(int max_frames) {
  for (int f = 0; f < max_frames && chip8.chip_exit == 0; f++) {
    advance(HEADLESS_FRAME_MS);
    chip8.framestep = 1.0f;
    chip8.chip_currenttick = 0;
    do {
      const uint32_t pc = static_cast<uint32_t>(chip8.chip_programcounter);
      const uint32_t op = (chip8_memread(pc) << 8) | chip8_memread(pc + 1);
      if ((op & 0xF0FF) == 0xF00A) {
        chip8_updatescreen();
        return true;
      }
      chip8_runcpu(1.0f);
      chip8.chip_currenttick++;
    } while (chip8.chip_ticksperframe > chip8.chip_currenttick && chip8.chip_exit == 0);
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
  const int scale = chip8.chip_screenwidth / 64;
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
// 10 rows long (neighbouring boxes may share edges). Returns each box as the left end of its top
// edge.
std::vector<std::pair<int, int>> find_boxes(const std::vector<std::string> &r) {
  std::vector<std::pair<int, int>> boxes;
  const int h = static_cast<int>(r.size()), w = h ? static_cast<int>(r[0].size()) : 0;
  auto set = [&](int x, int y) { return x >= 0 && y >= 0 && x < w && y < h && r[y][x] == '#'; };
  for (int y = 0; y + 11 < h; y++) {
    for (int x = 1; x + 10 < w; x++) {
      bool box = true;
      for (int k = 0; k < 10 && box; k++) box = set(x + k, y);
      for (int k = 1; k <= 10 && box; k++) box = set(x - 1, y + k) && set(x + 10, y + k);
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
  const std::vector<std::string> r = rows();
  const auto boxes = find_boxes(r);
  // Three boxes on SuperChip's screen, four on XO-CHIP's.
  ASSERT_EQ(boxes.size(), c.choice >= 4 ? 4u : 3u) << screen_text();
  // Every set pixel belongs to a box's outline or lies inside one, and every box holds an arrow.
  std::vector<std::string> allowed(r.size(), std::string(r[0].size(), '.'));
  for (const auto &[bx, by] : boxes) {
    int inside = 0;
    for (int y = by; y <= by + 11; y++)
      for (int x = bx - 1; x <= bx + 10; x++) {
        allowed[y][x] = '#';
        if (y > by && y < by + 11 && x >= bx && x < bx + 10) inside += r[y][x] == '#';
      }
    EXPECT_GT(inside, 8) << "empty box at " << bx << "," << by << "\n" << screen_text();
  }
  for (size_t y = 0; y < r.size(); y++) {
    for (size_t x = 0; x < r[y].size(); x++) {
      if (r[y][x] == '#') {
        ASSERT_EQ(allowed[y][x], '#') << "pixel outside the boxes at " << x << "," << y << "\n" << screen_text();
      }
    }
  }
}

// 1: SuperChip low resolution (whole-pixel scrolls), 3: SuperChip high resolution, 4 and 5: XO-CHIP
// low and high resolution.
INSTANTIATE_TEST_SUITE_P(Presets, ScrollingScreen,
                         ::testing::Values(SuiteCase{"schipmodern", 1}, SuiteCase{"schipmodern", 3},
                                           SuiteCase{"schip11", 3}, SuiteCase{"schip", 1},
                                           SuiteCase{"schip", 3}, SuiteCase{"xochip", 4},
                                           SuiteCase{"xochip", 5}),
                         case_name);

}  // namespace

