// The main loop's frame loop run for real (coremain_frame on the headless driver): every frame
// must end, present and scan the keys whatever the program does. Unsupported words, the speed
// hot key, the single-step debug level and a refused program are the ways a frame or a run could
// fail to end; a campaign of random programs in the three dialects looks for others.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "tests/machine/chip8_testutil.h"
#include "corefile/corefile.h"
#include "emulator/chip8debug.h"
#include "emulator/main.h"
#include "hw_common/video.h"

namespace {

using namespace chip8test;

class FrameLoopTest : public Chip8Test {
 protected:
  void SetUp() override {
    Chip8Test::SetUp();
    coremain_reset();
    ZVL_video_reset();
    ZVL_InitVideo(320, 240, 32, 0);
    chip8_resetcpu();
  }
  void TearDown() override {
    ZVL_video_reset();
    coremain_reset();
    corefile_reset();
    Chip8Test::TearDown();
  }

  // Runs frames of the real frame loop; checks after each that it counted no more ticks than a
  // frame may and that the frame was counted. Returns what went wrong (empty when nothing did),
  // so that a caller capturing the console can report it afterwards.
  std::string frames(int count) {
    for (int f = 0; f < count && chip8.chip_exit == 0; ++f) {
      const uint32_t begun = coremain_state.frames;
      coremain_frame();
      // A speed above the speed keys' bound may count its own speed, up to the fastest there is.
      const int32_t speed = chip8.chip_ticksperframe < CHIP8_MAXTICKS ? chip8.chip_ticksperframe : CHIP8_MAXTICKS;
      if (chip8.chip_currenttick > (speed > CHIP8_MAXSPEED ? speed : CHIP8_MAXSPEED) + 2)
        return "frame " + std::to_string(f) + " counted " + std::to_string(chip8.chip_currenttick) + " ticks";
      if (coremain_state.frames != begun + 1) return "frame " + std::to_string(f) + " was not counted";
    }
    return {};
  }

  static size_t count(const std::string &text, const std::string &what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }
};

// ----- Unsupported instructions ------------------------------------------------------------------

struct UnsupportedCase {
  const char *name;
  std::vector<uint8_t> bytes;  // the program; memory past it is zero
};

class UnsupportedFrameTest : public FrameLoopTest, public ::testing::WithParamInterface<UnsupportedCase> {};

TEST_P(UnsupportedFrameTest, EachFrameEndsPresentsAndLogsOnce) {
  const UnsupportedCase &c = GetParam();
  for (size_t k = 0; k < c.bytes.size(); ++k) chip8_memwrite(static_cast<uint32_t>(k), c.bytes[k]);
  chip8.chip_romsize = static_cast<int32_t>(c.bytes.size());
  constexpr int kFrames = 6;
  const uint32_t presented = chip8.chip8_framespresented;
  ::testing::internal::CaptureStdout();
  const std::string wrong = frames(kFrames);
  const std::string out = ::testing::internal::GetCapturedStdout();
  const size_t messages = count(out, "not supported, code: ");
  EXPECT_EQ(wrong, "");
  EXPECT_GE(messages, 1u) << out.substr(0, 400);
  EXPECT_LE(messages, static_cast<size_t>(kFrames)) << out.substr(0, 400);
  EXPECT_EQ(coremain_state.frames, static_cast<uint32_t>(kFrames));
  // Each frame was presented (the reset leaves the machine in monochrome mode).
  EXPECT_GE(chip8.chip8_framespresented - presented, static_cast<uint32_t>(kFrames));
  // The reset restarts at 0x202.
  EXPECT_LE(chip8.chip_programcounter, 0x10);
}

INSTANTIATE_TEST_SUITE_P(
    Programs, UnsupportedFrameTest,
    ::testing::Values(UnsupportedCase{"ff_ff", {0xFF, 0xFF}}, UnsupportedCase{"empty", {}},
                      UnsupportedCase{"superchip_jump_into_zeroes", {0x00, 0xFF, 0x14, 0x00}},
                      UnsupportedCase{"tellarix_jump_into_zeroes", {0x00, 0x11, 0x14, 0x00}},
                      UnsupportedCase{"unknown_00nn_word", {0x00, 0x42}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(FrameLoopTest, EscapeLeavesAProgramThatRunsIntoZeroes) {
  headless_setkeys({{3, VK_ESCAPE, true}, {4, VK_ESCAPE, false}});
  ::testing::internal::CaptureStdout();
  const std::string wrong = frames(20);
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(wrong, "");
  EXPECT_EQ(chip8.chip_exit, 1);
  EXPECT_LE(coremain_state.frames, 5u);
}

// ----- Speed bound -------------------------------------------------------------------------------

TEST_F(FrameLoopTest, HoldingSpeedUpInAKeyPollingProgramStaysBounded) {
  // Skip if key 5 is held, else jump back: every other instruction scans the keys.
  load({0x6005, 0xE09E, 0x1202});
  ZVL_ll_keydown('S');
  int32_t previous = chip8.chip_ticksperframe;
  for (int f = 0; f < 60; ++f) {
    ASSERT_EQ(frames(1), "");
    ASSERT_LE(chip8.chip_ticksperframe, CHIP8_MAXSPEED) << "frame " << f;
    ASSERT_GE(chip8.chip_ticksperframe, previous) << "the designed rise goes on";
    previous = chip8.chip_ticksperframe;
  }
  EXPECT_EQ(chip8.chip_ticksperframe, CHIP8_MAXSPEED);  // reached and held
  ZVL_ll_keyup('S');
  ZVL_ll_keydown('A');
  EXPECT_EQ(frames(1), "");
  EXPECT_LT(chip8.chip_ticksperframe, CHIP8_MAXSPEED);  // and it comes down again
}

struct BudgetCase {
  int32_t speed;
  uint32_t late_ms;  // how far the clock has moved past the tick before the frame
  int32_t instructions;
};

class FrameBudgetTest : public FrameLoopTest, public ::testing::WithParamInterface<BudgetCase> {};

TEST_P(FrameBudgetTest, ALateFrameRunsMoreButNeverPastTheBound) {
  const BudgetCase &c = GetParam();
  load({0x1200});  // an endless jump: only the budget ends the frame
  chip8.chip_ticksperframe = c.speed;
  // The first wait returns after one period; the second is late by late_ms.
  EXPECT_EQ(frames(1), "");
  advance(HEADLESS_FRAME_MS + c.late_ms);
  coremain_frame();
  EXPECT_EQ(chip8.chip_currenttick / 2, c.instructions);
}

INSTANTIATE_TEST_SUITE_P(Speeds, FrameBudgetTest,
                         ::testing::Values(BudgetCase{50, 0, 25}, BudgetCase{50, 10, 38},
                                           BudgetCase{10000, 0, 5000}, BudgetCase{10000, 20, 10000},
                                           // 10000 x 50 periods: held to the bound
                                           BudgetCase{10000, 980, CHIP8_MAXSPEED / 2},
                                           // faster than the bound: one frame's worth, however late
                                           BudgetCase{24000, 0, 12000}, BudgetCase{24000, 40, 12000},
                                           // 2^31 ticks: held to the fastest speed there is
                                           BudgetCase{2147483647, 0, CHIP8_MAXTICKS / 2}));

// ----- Presentation ------------------------------------------------------------------------------

// A clear-screen loop at the highest key speed asks for a presentation at every clear: the frame
// presents once, at its end, with the last picture; the tellarix mode presents at its 00E0, which
// ends the frame.
struct PresentCase {
  const char *name;
  std::initializer_list<uint16_t> program;
  int32_t speed;
  uint32_t most, least;  // presentations in the frame
};

class PresentTest : public FrameLoopTest, public ::testing::WithParamInterface<PresentCase> {};

TEST_P(PresentTest, AFramePresentsNoMoreThanTheHostCanShow) {
  const PresentCase &c = GetParam();
  load(c.program);
  EXPECT_EQ(frames(1), "");  // the first frame: the tellarix mode is entered there
  chip8.chip_ticksperframe = c.speed;
  const uint32_t before = chip8.chip8_framespresented;
  coremain_frame();
  const uint32_t presented = chip8.chip8_framespresented - before;
  EXPECT_LE(presented, c.most);
  EXPECT_GE(presented, c.least);
}

INSTANTIATE_TEST_SUITE_P(
    Frames, PresentTest,
    ::testing::Values(PresentCase{"clear_loop", {0x00E0, 0x1200}, CHIP8_MAXSPEED, 1, 1},
                      PresentCase{"clear_loop_slow", {0x00E0, 0x1200}, 50, 1, 1},
                      PresentCase{"tellarix_clears", {0x0011, 0x00E0, 0x1202}, 10000, 1, 1}),
    [](const auto &info) { return std::string(info.param.name); });

// ----- Single-step debug level -------------------------------------------------------------------

struct StepKeyCase {
  const char *name;
  uint32_t vk;
  int32_t debugmode;  // afterwards
  int32_t exit;
};

class SingleStepKeyTest : public FrameLoopTest, public ::testing::WithParamInterface<StepKeyCase> {};

TEST_P(SingleStepKeyTest, HotKeysActWhileTheMachineStandsStill) {
  const StepKeyCase &c = GetParam();
  chip8settings.chip_debugmode = 2;
  load({0x6A12, 0x7A01, 0x1202});
  // A tap of the key, and much later a key that lets a trapped machine go on.
  headless_setkeys({{3, c.vk, true}, {4, c.vk, false}, {400, 'Z', true}});
  ::testing::internal::CaptureStdout();
  const std::string wrong = frames(3);
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(wrong, "");
  EXPECT_EQ(chip8settings.chip_debugmode, c.debugmode);
  EXPECT_EQ(chip8.chip_exit, c.exit);
  EXPECT_LT(headless_clock(), 400 * HEADLESS_FRAME_MS);
}

INSTANTIATE_TEST_SUITE_P(Keys, SingleStepKeyTest,
                         ::testing::Values(StepKeyCase{"f12_leaves_the_level", VK_F12, 0, 0},
                                           StepKeyCase{"escape_leaves_the_program", VK_ESCAPE, 2, 1}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(FrameLoopTest, SingleStepRunsWhileAKeyIsHeld) {
  chip8settings.chip_debugmode = 2;
  load({0x7A01, 0x1200});
  headless_setkeys({{2, 'Z', true}});
  ::testing::internal::CaptureStdout();
  const std::string wrong = frames(2);
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(wrong, "");
  EXPECT_EQ(chip8settings.chip_debugmode, 2);
  EXPECT_EQ(count(out, "pc: 000 , OPCODE=7A01"), static_cast<size_t>(chip8.chip_vreg[10]));
  EXPECT_GE(chip8.chip_vreg[10], 2);
}

// The key wait in the 4x4 layout, after many taps of a key while the program was busy: that
// layout reads no keycode, so the taps' presses pile up on the keycode path unless they age; the
// wait's release test reads the keycode and must end once the key is up, not one frame a tap later.
TEST_F(FrameLoopTest, AKeyWaitEndsAtTheReleaseAfterEarlierTaps) {
  chip8keys.layout = CHIP8_LAYOUT_KEYPAD;
  // DT = 40 and wait for it to run out; then V1 = the key waited for, V2 = 1.
  load({0x6028, 0xF015, 0xF007, 0x3000, 0x1204, 0xF10A, 0x6201, 0x120E});
  std::vector<HeadlessKeyEvent> events;
  for (uint32_t f = 2; f < 20; ++f) {
    events.push_back({f, 'W', true});
    events.push_back({f, 'W', false, 5});
  }
  events.push_back({60, 'W', true});
  events.push_back({61, 'W', false});
  headless_setkeys(events);
  ::testing::internal::CaptureStdout();
  std::string wrong = frames(60);
  EXPECT_EQ(chip8.chip_vreg[2], 0) << "the wait began after the taps and waits on";
  if (wrong.empty()) wrong = frames(4);
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(wrong, "");
  EXPECT_EQ(chip8.chip_vreg[2], 1);
  EXPECT_EQ(chip8.chip_vreg[1], 5);  // W is keypad key 5 in the 4x4 layout
}

class ProgramFolderTest : public FrameLoopTest {
 protected:
  void SetUp() override {
    FrameLoopTest::SetUp();
    dir_ = std::filesystem::temp_directory_path() / ("tellarix_frameloop_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override {
    std::filesystem::remove_all(dir_);
    FrameLoopTest::TearDown();
  }
  void write(const char *name, std::vector<uint8_t> bytes) {
    std::ofstream out(dir_ / name, std::ios::binary);
    out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  std::filesystem::path dir_;
};

TEST_F(ProgramFolderTest, ANewProgramDoesNotStartInTheSingleStepLevel) {
  write("next.ch8", {0x6A, 0x12, 0x12, 0x02});
  corefile_mountimage(dir_.c_str(), 2);
  chip8settings.chip_debugmode = 2;
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(coremain_loadprogram("next.ch8"), 1);
  const std::string wrong = frames(2);  // no key is held: a machine left in single-step would stand still
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(wrong, "");
  EXPECT_EQ(chip8settings.chip_debugmode, 1);
  EXPECT_EQ(chip8.chip_vreg[10], 0x12);
  EXPECT_LT(headless_clock(), 3 * HEADLESS_FRAME_MS);
}

TEST_F(ProgramFolderTest, AProgramTheLoaderRefusesEndsTheRunWithStatusTwo) {
  coremain_state.options.assets = (dir_ / "none.dat").string();
  coremain_state.options.resdir = dir_.string();
  coremain_state.options.program = (dir_ / "missing.ch8").string();
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  coremain();  // returns instead of running empty memory
  ::testing::internal::GetCapturedStdout();
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(coremain_state.exitstatus, 2);
  EXPECT_EQ(coremain_state.frames, 0u);
  EXPECT_EQ(count(err, "\n"), 1u) << err;
  EXPECT_NE(err.find("missing.ch8"), std::string::npos) << err;
  Soundsystem_Closedown();
  for (ZVL_Font *font : {&font1, &font2, &smallfont, &chipfont}) ZVL_DeleteFont(font);
  if (bgbmp.data) ZVL_DeleteBitmap(&bgbmp);
}

// ----- Random programs ---------------------------------------------------------------------------

// Random 4 KiB programs in each dialect, each run a few frames with a keypad key tapped every
// frame (so key waits and the single-step level move on). Every frame must end within the bound.
TEST_F(FrameLoopTest, RandomProgramsInEveryDialectAlwaysFinishTheirFrames) {
  constexpr int kPrograms = 300;
  constexpr int kFrames = 4;
  std::mt19937 random(20261215);
  ::testing::internal::CaptureStdout();
  for (int p = 0; p < kPrograms; ++p) {
    chip8host_resetstate();
    release_all_keys();
    std::vector<HeadlessKeyEvent> taps;
    const uint32_t now = headless_clock() / HEADLESS_FRAME_MS;
    for (uint32_t f = now + 1; f < now + 2000; ++f) taps.push_back({f, '5', (f & 1) != 0});
    headless_setkeys(taps);
    const int dialect = p % 3;  // CHIP-8, SuperChip high resolution, tellarix
    std::vector<uint8_t> bytes(4096);
    for (uint8_t &b : bytes) b = static_cast<uint8_t>(random());
    if (dialect == 1) bytes[0] = 0x00, bytes[1] = 0xFF;
    if (dialect == 2) bytes[0] = 0x00, bytes[1] = 0x11;
    for (size_t k = 0; k < bytes.size(); ++k) chip8_memwrite(static_cast<uint32_t>(k), bytes[k]);
    chip8.chip_romsize = static_cast<int32_t>(bytes.size());
    chip8settings.chip_emulationmode = static_cast<int32_t>(random() & 1);
    chip8_resetcpu();
    coremain_state.frames = 0;
    const std::string wrong = frames(kFrames);
    if (!wrong.empty()) {
      ::testing::internal::GetCapturedStdout();
      FAIL() << "program " << p << " (dialect " << dialect << "): " << wrong;
    }
    ASSERT_TRUE(chip8.chip_exit != 0 || coremain_state.frames == static_cast<uint32_t>(kFrames)) << "program " << p;
  }
  ::testing::internal::GetCapturedStdout();
}

}  // namespace
