// Whole programs from the public CHIP-8 test suite and the program archive, run through a frame
// loop like the main loop's on the virtual clock, with keys driven between frames. Results are
// read back from display memory: the logos must show their picture, the opcode and flags tests
// their check marks, and the quirks test exactly the behaviour each instruction variant has.
// Skipped when the program folder is absent.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "chip8_testutil.h"
#include "corefile/corefile.h"

using namespace chip8test;

namespace {

const std::filesystem::path kRoms = TELLARIX_ROMS_DIR;

class ProgramTest : public Chip8Test {
 protected:
  // Mounts the folder, loads the program with its key layout and resets, as the main loop does.
  void start(const std::string &folder, const std::string &name, int variant) {
    const std::filesystem::path dir = kRoms / folder;
    if (!std::filesystem::exists(dir / name)) GTEST_SKIP() << "program folder not present: " << dir;
    corefile_mountimage(dir.c_str(), 2);
    ::testing::internal::CaptureStdout();
    ASSERT_EQ(chip8_loadrom(name.c_str()), 1);
    chip8_setkeymapping(static_cast<unsigned>(chip8_calcchecksum()));
    chip8_resetcpu();
    ::testing::internal::GetCapturedStdout();
    chip8settings.chip_emulationmode = variant;
  }
  void TearDown() override {
    corefile_reset();
    Chip8Test::TearDown();
  }

  // Runs frames until the program waits for a key that the script will never press (the clock
  // is past the last event and the next instruction is FX0A), or until max_frames. Returns
  // whether it came to that wait. Instructions that end a frame early are honoured.
  static bool run_until_keywait(int max_frames, uint32_t last_event_ms) {
    for (int f = 0; f < max_frames && chip8.chip_exit == 0; f++) {
      advance(HEADLESS_FRAME_MS);
      chip8.framestep = 1.0f;
      chip8.chip_currenttick = 0;
      do {
        const uint32_t pc = static_cast<uint32_t>(chip8.chip_programcounter);
        const uint32_t op = (chip8_memread(pc) << 8) | chip8_memread(pc + 1);
        if ((op & 0xF0FF) == 0xF00A && headless_clock() >= last_event_ms) return true;
        chip8_runcpu(1.0f);
        chip8.chip_currenttick++;
      } while (chip8_frameticks(1.0f) > static_cast<double>(chip8.chip_currenttick) && chip8.chip_exit == 0);
      if (chip8.tellarix_enabled == 0) chip8_updatescreen();
      chip8_getkeys();
    }
    return false;
  }

  // Key presses: each event as (frame, virtual-key code, down).
  static uint32_t script(const std::vector<HeadlessKeyEvent> &events) {
    headless_setkeys(events);
    uint32_t last = 0;
    for (const auto &e : events) last = std::max(last, e.frame * HEADLESS_FRAME_MS);
    return last;
  }
};

// Rows of the display as text ('#' set).
std::vector<std::string> rows() {
  std::vector<std::string> r;
  for (int y = 0; y < chip8.chip_screenheight; y++) {
    std::string line;
    for (int x = 0; x < chip8.chip_screenwidth; x++) line += pixel(x, y) ? '#' : '.';
    r.push_back(line);
  }
  return r;
}

// Result signs counted on the picture as the tests see it.
int count_signs(const char *const sign[3]) { return chip8test::count_signs(rows(), sign); }

// ----- Logos --------------------------------------------------------------------------------------

// The pictures the suite describes: the striped IBM logo, and the CHIP-8 splash screen (both with
// the suite's version number at the right).
const char *const kIbmLogo[32] = {
    "................................................................",
    "................................................................",
    "................................................................",
    "................................................................",
    "................................................................",
    "................................................................",
    "................................................................",
    "................................................................",
    "............########.#########...#####.........#####..#.#.......",
    "......................................................#.#.......",
    "............########.###########.######.......######...#........",
    "................................................................",
    "..............####.....###...###...#####.....#####....#.#.......",
    "......................................................###.......",
    "..............####.....#######.....#######.#######......#.......",
    "........................................................#.......",
    "..............####.....#######.....###.#######.###..............",
    ".......................................................#........",
    "..............####.....###...###...###..#####..###..............",
    "......................................................###.......",
    "............########.###########.#####...###...#####....#.......",
    "......................................................##........",
    "............########.#########...#####....#....#####..###.......",
    "................................................................",
    "................................................................",
    "................................................................",
    "................................................................",
    "................................................................",
    "................................................................",
    "................................................................",
    "................................................................",
    "................................................................",
};
const char *const kChip8Logo[32] = {
    "................................................................",
    "............#####.#....................#..........##............",
    "..............#.....##.#...##..###...###.#..#..##..#............",
    "..............#...#.#.#.#.#..#.#..#.#..#.#..#.#.................",
    "..............#...#.#...#.####.#..#.#..#.#..#..#................",
    "..............#...#.#...#.#....#..#.#..#.#..#...#...............",
    "..............#...#.#...#..###.#..#..###..###.##................",
    "................................................................",
    "................................................................",
    "...........#####...##.......##..#####...........#######.........",
    "..........#######.###......###.#######.........###...###........",
    ".........###...##.###......###.###..###.......###.....##........",
    "........###.......###..........###...##.......###.....##........",
    "........###..#.#..###.......##.###...##.......###.....##........",
    "........###.......######...###.###...##........###...##.........",
    "........###.#...#.#######..###.###...##.####....######..........",
    "........###..###..###..###.###.###..###.####...###..###.........",
    "........###.......###...##.###.#######........###....###........",
    "........###.......###...##.###.######........###......##........",
    "........###.......###...##.###.###...........###......##........",
    "........###.......###...##.###.###.#.#...###.###......##........",
    ".........###...##.###...##.###.###.###.....#.####....###........",
    "..........#######.###...##.###.###...#...##...#########.........",
    "...........#####..###...##.###.###...#.#.###...#######..........",
    "................................................................",
    "................................................................",
    ".............###..##...##.#.......##......#.#....##.............",
    "..............#..#..#.#...###....#...#..#...###.#..#............",
    "..............#..####..#..#.......#..#..#.#.#...####............",
    "..............#..#......#.#........#.#..#.#.#...#...............",
    "..............#...###.##...##....##...###.#..##..###............",
    "................................................................",
};

struct LogoCase {
  const char *file;
  int instructions;  // the suite's count until the picture is complete
  const char *const *picture;
};

class LogoTest : public ProgramTest, public ::testing::WithParamInterface<LogoCase> {};

TEST_P(LogoTest, ShowsThePictureAndThenLoops) {
  const LogoCase &c = GetParam();
  for (int variant : {0, 1}) {
    start("test-suite", c.file, variant);
    if (IsSkipped()) return;
    step(c.instructions);
    const std::vector<std::string> r = rows();
    for (int y = 0; y < 32; y++) EXPECT_EQ(r[y], c.picture[y]) << c.file << " row " << y << "\n" << screen_text();
    // The endless loop after it changes nothing.
    run_frames(50);
    EXPECT_EQ(rows(), r) << c.file;
  }
}

INSTANTIATE_TEST_SUITE_P(Chip8, LogoTest,
                         ::testing::Values(LogoCase{"2-ibm-logo.ch8", 20, kIbmLogo},
                                           LogoCase{"1-chip8-logo.ch8", 39, kChip8Logo}));

// ----- Opcode and flags tests ----------------------------------------------------------------------

struct MarksCase {
  const char *file;
  int checks;  // result slots on the screen
};

class MarksTest : public ProgramTest, public ::testing::WithParamInterface<MarksCase> {};

TEST_P(MarksTest, EveryCheckPassesInBothVariants) {
  // corax+: 22 opcode groups, one mark each. flags: 47 marks (value, flag, VF as VY and VF as VX
  // where they apply) over the happy path, the carry cases and FX1E.
  const MarksCase &c = GetParam();
  for (int variant : {0, 1}) {
    start("test-suite", c.file, variant);
    if (IsSkipped()) return;
    run_frames(600);
    EXPECT_EQ(count_signs(kCross), 0) << c.file << " variant " << variant << "\n" << screen_text();
    EXPECT_EQ(count_signs(kCheck), c.checks) << c.file << " variant " << variant << "\n" << screen_text();
  }
}

INSTANTIATE_TEST_SUITE_P(Chip8, MarksTest,
                         ::testing::Values(MarksCase{"3-corax+.ch8", 22}, MarksCase{"4-flags.ch8", 47}));

// ----- Quirks test --------------------------------------------------------------------------------

// The words the quirks test prints for a result, in its 3x4 font (read at x = 42).
struct Word {
  const char *text;
  const char *rows[4];
};
const Word kWords[] = {
    {"ON", {"###.##.", "#.#.#.#", "#.#.#.#", "###.#.#"}},
    {"OFF", {"###.###.###", "#.#.#...#..", "#.#.##..##.", "###.#...#.."}},
    {"ERR1", {"###.##..##..##.", "##..#.#.#.#..#.", "#...##..##...#.", "###.#.#.#.#.###"}},
    {"NONE", {"##..###.##..###", "#.#.#.#.#.#.##.", "#.#.#.#.#.#.#..", "#.#.###.#.#.###"}},
    {"LRES", {"#...##..###..##", "#...#.#.##..##.", "#...##..#.....#", "###.#.#.###.##."}},
};

struct QuirkResult {
  std::string value;  // the word shown, or "?"
  bool check;         // the sign beside it is a check (a cross otherwise)
};

// Reads the six result lines: vF reset, memory, display wait, clipping, shifting, jumping.
std::vector<QuirkResult> read_quirks() {
  const std::vector<std::string> r = rows();
  std::vector<QuirkResult> out;
  for (int line = 0; line < 6; line++) {
    const int y = 1 + 5 * line;
    QuirkResult q{"?", false};
    for (const Word &w : kWords) {
      bool match = true;
      for (int dy = 0; dy < 4 && match; dy++) {
        std::string want = w.rows[dy];
        want.resize(16, '.');
        match = r[y + dy].substr(42, 16) == want;
      }
      if (match) q.value = w.text;
    }
    q.check = sign_at(r, 59, y + 1, kCheck);
    if (!q.check && !sign_at(r, 59, y + 1, kCross)) q.value += " (no sign)";
    out.push_back(q);
  }
  return out;
}

struct QuirksCase {
  const char *name;
  int variant;
  std::vector<HeadlessKeyEvent> keys;  // menu choices
  const char *values[6];
};

class QuirksTest : public ProgramTest, public ::testing::WithParamInterface<QuirksCase> {};

TEST_P(QuirksTest, ShowsTheVariantsBehaviour) {
  const QuirksCase &c = GetParam();
  start("test-suite", "5-quirks.ch8", c.variant);
  if (IsSkipped()) return;
  const uint32_t last = script(c.keys);
  ASSERT_TRUE(run_until_keywait(3000, last)) << screen_text();
  const std::vector<QuirkResult> got = read_quirks();
  const char *names[6] = {"vF reset", "memory", "display wait", "clipping", "shifting", "jumping"};
  for (int i = 0; i < 6; i++) {
    EXPECT_EQ(got[i].value, c.values[i]) << names[i] << "\n" << screen_text();
  }
}

// The menu is driven with keypad keys F (down, host key 'Y') and A (select, host key 'Q'); the
// digit keys are avoided because '2' also toggles the instruction variant.
// What each variant does, and so what the suite must report:
// - vF reset: never (8XY1/2/3 leave VF) -> OFF in both variants.
// - memory: FX55/FX65 advance I in VIP mode only -> ON in VIP mode, OFF in SuperChip mode.
// - display wait: a VIP-mode draw ends the frame (one draw per frame, in either resolution);
//   SuperChip mode never waits. The suite's high resolution probe expects one draw per two
//   frames, so VIP mode reads as LRES there and ON on the CHIP-8 path.
// - clipping: rows past the bottom are cut, but a row past the right edge runs on into the next
//   row (neither clipped nor wrapped) -> ERR1 in both variants.
// - shifting: SuperChip mode shifts VX (ON), VIP mode shifts VY (OFF).
// - jumping: BNNN always adds V0 -> OFF in both variants.
const std::vector<HeadlessKeyEvent> kChip8Target = {{60, 'Q', true}, {65, 'Q', false}};
const std::vector<HeadlessKeyEvent> kSchipModern = {{60, 'Y', true}, {65, 'Y', false}, {80, 'Q', true},
                                                    {85, 'Q', false}, {120, 'Q', true}, {125, 'Q', false}};
const std::vector<HeadlessKeyEvent> kSchipLegacy = {{60, 'Y', true},   {65, 'Y', false},  {80, 'Q', true},
                                                    {85, 'Q', false},  {120, 'Y', true}, {125, 'Y', false},
                                                    {140, 'Q', true}, {145, 'Q', false}};

INSTANTIATE_TEST_SUITE_P(
    Chip8, QuirksTest,
    ::testing::Values(
        // CHIP-8 target: wants vF reset, memory, display wait and clipping on.
        QuirksCase{"vip_chip8", 1, kChip8Target, {"OFF", "ON", "ON", "ERR1", "OFF", "OFF"}},
        QuirksCase{"schip_chip8", 0, kChip8Target, {"OFF", "OFF", "OFF", "ERR1", "ON", "OFF"}},
        // Modern SUPER-CHIP target: wants shifting and jumping on, the rest off (clipping on).
        QuirksCase{"schip_modern", 0, kSchipModern, {"OFF", "OFF", "NONE", "ERR1", "ON", "OFF"}},
        QuirksCase{"vip_modern", 1, kSchipModern, {"OFF", "ON", "LRES", "ERR1", "OFF", "OFF"}},
        // Legacy SUPER-CHIP target: as modern, but wants the display wait in low resolution.
        QuirksCase{"schip_legacy", 0, kSchipLegacy, {"OFF", "OFF", "NONE", "ERR1", "ON", "OFF"}},
        QuirksCase{"vip_legacy", 1, kSchipLegacy, {"OFF", "ON", "LRES", "ERR1", "OFF", "OFF"}}),
    [](const auto &info) { return std::string(info.param.name); });

// ----- Archive programs ---------------------------------------------------------------------------

struct ArchiveCase {
  const char *file;
  int variant;       // the variant the program was written for
  bool draws = true;  // false: it draws only 16x16 sprites in low resolution, which draw nothing here
};

class ArchiveTest : public ProgramTest, public ::testing::WithParamInterface<ArchiveCase> {};

TEST_P(ArchiveTest, StartsDrawsAndTakesKeysWithoutUnsupportedInstructions) {
  const ArchiveCase &c = GetParam();
  start("archive", c.file, c.variant);
  if (IsSkipped()) return;
  // Presses and releases a few keypad keys over some seconds.
  std::vector<HeadlessKeyEvent> keys;
  const uint32_t vks[] = {'5', 'E', VK_LEFT, VK_SPACE, VK_RIGHT, 'Q', VK_UP, 'W', VK_DOWN, '6', '4', '8'};
  uint32_t frame = 30;
  for (uint32_t vk : vks) {
    keys.push_back({frame, vk, true});
    keys.push_back({frame + 8, vk, false});
    frame += 20;
  }
  const uint32_t last = script(keys);
  ::testing::internal::CaptureStdout();
  bool drew = false;
  for (int f = 0; f < 400 && !run_until_keywait(1, last); f++) {
    for (uint8_t b : chip8.chip_screen) drew |= b != 0;
  }
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(out.find("not supported"), std::string::npos) << out.substr(0, 400);
  EXPECT_EQ(drew, c.draws) << c.file;
  EXPECT_EQ(chip8.chip_exit, 0) << c.file;
}

// The variant follows each program's recorded quirks: shifts of VY and advancing loads and
// stores (VIP mode) unless it asks for SuperChip shifts.
INSTANTIATE_TEST_SUITE_P(Chip8, ArchiveTest,
                         ::testing::Values(
        ArchiveCase{"br8kout.ch8", 1},
        ArchiveCase{"caveexplorer.ch8", 1},
        ArchiveCase{"chipwar.ch8", 1},
        ArchiveCase{"slipperyslope.ch8", 1},
        ArchiveCase{"RPS.ch8", 1},
        ArchiveCase{"flightrunner.ch8", 1},
        ArchiveCase{"outlaw.ch8", 1},
        ArchiveCase{"spacejam.ch8", 1},
        ArchiveCase{"snek.ch8", 1},
        ArchiveCase{"danm8ku.ch8", 1},
        ArchiveCase{"1dcell.ch8", 1},
        ArchiveCase{"glitchGhost.ch8", 1},
        ArchiveCase{"tank.ch8", 1},
        ArchiveCase{"dinorun.ch8", 1},
        ArchiveCase{"superpong.ch8", 1},
        ArchiveCase{"octojam1title.ch8", 1},
        ArchiveCase{"eaty.ch8", 1},
        ArchiveCase{"blackrainbow.ch8", 1},
        ArchiveCase{"sweetcopter.ch8", 1},
        ArchiveCase{"gradsim.ch8", 1},
        ArchiveCase{"mondrian.ch8", 1},
        ArchiveCase{"DVN8.ch8", 1},
        ArchiveCase{"rockto.ch8", 1},
        ArchiveCase{"turnover77.ch8", 1},
        ArchiveCase{"sub8.ch8", 1},
        ArchiveCase{"octopeg.ch8", 1},
        ArchiveCase{"snake.ch8", 1},
        ArchiveCase{"binding.ch8", 1},
        ArchiveCase{"knight.ch8", 1},
        ArchiveCase{"applejak.ch8", 0},
        ArchiveCase{"octogon.ch8", 0, false},
        ArchiveCase{"dodge.ch8", 1}
),
                         [](const auto &info) {
                           std::string name = info.param.file;
                           return name.substr(0, name.find('.'));
                         });

}  // namespace
