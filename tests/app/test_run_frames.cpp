// Whole-program runs that must reach their frame limit whatever the program does: programs that
// run into unsupported words, random programs in the three dialects, the speed key held in a
// program that polls the keypad, and the single-step debug level entered and left with F12. Each
// run has a generous time bound (the `timeout` command), so a run that never ends fails instead
// of stalling the suite.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "machine/chip8.h"
#include "tests/run_util.h"

namespace {

namespace fs = std::filesystem;
using testrun::read_file;
using testrun::json_number;

struct RunOutcome {
  int status = -1;
  std::string out, dump;
};

size_t count(const std::string &text, const std::string &what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

class RunFramesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Parameterised tests are named "Name/case": one folder level all the same.
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    for (char &c : name)
      if (c == '/') c = '_';
    dir_ = fs::temp_directory_path() / ("tellarix_frames_" + std::to_string(::getpid()) + "_" + name);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string program(const std::vector<uint8_t> &bytes, const std::string &name = "prog.ch8") {
    const fs::path p = dir_ / name;
    std::ofstream out(p, std::ios::binary);
    out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return p.string();
  }

  // Runs the headless executable with a frame limit and a state dump, bounded to 60 s.
  RunOutcome run(const std::string &prog, int frames, const std::string &extra = "") {
    const fs::path dump = dir_ / "state.json";
    fs::remove(dump);
    // Settings and pictures of each run stay in the test's own folder.
    const testrun::RunResult run = testrun::run_tellarix(
        dir_,
        "--headless --frames " + std::to_string(frames) + " --dump-state '" + dump.string() + "' " + extra + " '" +
            prog + "'",
        testrun::with(testrun::own_folders(dir_), true));
    RunOutcome r;
    r.status = run.status;
    r.out = run.out;
    r.dump = read_file(dump);
    return r;
  }

  fs::path dir_;
};

struct ZeroesCase {
  const char *name;
  std::vector<uint8_t> bytes;
};

class RunIntoZeroesTest : public RunFramesTest, public ::testing::WithParamInterface<ZeroesCase> {};

TEST_P(RunIntoZeroesTest, ReachesTheFrameLimitWithOneMessageAFrameAtMost) {
  const RunOutcome r = run(program(GetParam().bytes), 200);
  ASSERT_EQ(r.status, 0) << r.out.substr(0, 300);  // 124: the time bound ended a run that hung
  EXPECT_EQ(json_number(r.dump, "frames"), 200);
  const size_t messages = count(r.out, "not supported, code: ");
  EXPECT_GE(messages, 1u);
  EXPECT_LE(messages, 200u);
}

INSTANTIATE_TEST_SUITE_P(Programs, RunIntoZeroesTest,
                         ::testing::Values(ZeroesCase{"ff_ff", {0xFF, 0xFF}}, ZeroesCase{"empty_file", {}},
                                           ZeroesCase{"superchip_jump_into_zeroes", {0x00, 0xFF, 0x14, 0x00}}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(RunFramesTest, RandomProgramsOfEveryDialectReachTheFrameLimit) {
  std::mt19937 random(1215);
  for (int p = 0; p < 6; ++p) {
    std::vector<uint8_t> bytes(4096);
    for (uint8_t &b : bytes) b = static_cast<uint8_t>(random());
    if (p % 3 == 1) bytes[0] = 0x00, bytes[1] = 0xFF;  // SuperChip high resolution
    if (p % 3 == 2) bytes[0] = 0x00, bytes[1] = 0x11;  // tellarix
    const RunOutcome r = run(program(bytes), 200, "--keys 5:+5,6:-5,50:+S,120:-S");
    ASSERT_EQ(r.status, 0) << "program " << p << ": " << r.out.substr(0, 300);
    EXPECT_EQ(json_number(r.dump, "frames"), 200) << "program " << p;
  }
}

TEST_F(RunFramesTest, HoldingSpeedUpInAKeyPollingProgramIsBounded) {
  // Skip if key 5 is held, else jump back: the speed rises at every key test while S is held.
  const RunOutcome r = run(program({0x60, 0x05, 0xE0, 0x9E, 0x12, 0x02}), 100, "--keys 1:+S");
  ASSERT_EQ(r.status, 0) << r.out.substr(0, 300);
  EXPECT_EQ(json_number(r.dump, "frames"), 100);
  EXPECT_EQ(json_number(r.dump, "chip_ticksperframe"), CHIP8_MAXSPEED);
}

struct SpeedCase {
  const char *name;
  const char *args;
  long ticks;  // ticks a frame, and counted in the last frame of an endless jump
};

class RunSpeedTest : public RunFramesTest, public ::testing::WithParamInterface<SpeedCase> {};

// The speed keys stop at their bound; a speed named on the command line is given as asked, up to
// the fastest the program database asks for (200,000 instructions a 60th: 480,000 ticks).
TEST_P(RunSpeedTest, ASpeedAskedForIsGivenUpToTheFastestThereIs) {
  const RunOutcome r = run(program({0x12, 0x00}), 4, GetParam().args);
  ASSERT_EQ(r.status, 0) << r.out.substr(0, 300);
  EXPECT_EQ(json_number(r.dump, "chip_ticksperframe"), GetParam().ticks);
  EXPECT_EQ(json_number(r.dump, "chip_currenttick"), GetParam().ticks);
}

INSTANTIATE_TEST_SUITE_P(
    Speeds, RunSpeedTest,
    ::testing::Values(SpeedCase{"at_the_key_bound", "--speed 500000", 20000},
                      SpeedCase{"above_the_key_bound", "--speed 600000", 24000},
                      // the speed keys do not pull it down to their bound, nor raise it
                      SpeedCase{"faster_key_above_the_bound", "--speed 600000 --keys 1:+S,3:-S", 24000},
                      SpeedCase{"fastest", "--speed 12000000", 480000},
                      SpeedCase{"beyond_the_fastest", "--speed 99000000", 480000}),
    [](const auto &info) { return std::string(info.param.name); });

// 60 Hz timers keep time above the speed keys' bound: a delay of 120 sixtieths is half gone
// after 50 frames (one second).
TEST_F(RunFramesTest, TimersKeepTimeAtSpeedsAboveTheKeyBound) {
  for (const char *speed : {"--speed 1000", "--speed 600000", "--speed 6000000"}) {
    const RunOutcome r = run(program({0x60, 0x78, 0xF0, 0x15, 0x12, 0x04}), 50, std::string("--platform chip8 ") + speed);
    ASSERT_EQ(r.status, 0) << r.out.substr(0, 300);
    const long left = json_number(r.dump, "chip_delaytimer");
    EXPECT_GE(left, 59) << speed;
    EXPECT_LE(left, 61) << speed;
  }
}

// A program the database runs faster than the speed keys go gets its own speed.
TEST_F(RunFramesTest, TheDatabasesSpeedIsGivenAboveTheKeyBound) {
  const fs::path red = fs::path(TELLARIX_ROMS_DIR) / "archive-xo" / "redOctober.ch8";
  if (!fs::is_regular_file(red)) GTEST_SKIP() << "test programs not available";
  const RunOutcome r = run(red.string(), 3);
  ASSERT_EQ(r.status, 0) << r.out.substr(0, 300);
  EXPECT_GT(json_number(r.dump, "chip_ticksperframe"), CHIP8_MAXSPEED);
}

TEST_F(RunFramesTest, F12EntersAndLeavesTheSingleStepLevel) {
  // F12 twice: overlay, then single step (the machine stands still: no key is held); a third F12
  // must be seen in the single-step wait and switch the debug level off.
  const RunOutcome r = run(program({0x7A, 0x01, 0x12, 0x00}), 30, "--keys 2:+F12,3:-F12,4:+F12,5:-F12,10:+F12,11:-F12");
  ASSERT_EQ(r.status, 0) << r.out.substr(0, 300);
  EXPECT_EQ(json_number(r.dump, "chip_debugmode"), 0);
  EXPECT_GE(count(r.out, "OPCODE="), 1u);  // the trace ran in between
}

TEST_F(RunFramesTest, EscapeLeavesTheProgramFromTheSingleStepLevel) {
  const RunOutcome r = run(program({0x7A, 0x01, 0x12, 0x00}), 300, "--keys 2:+F12,3:-F12,4:+F12,5:-F12,10:+ESCAPE,11:-ESCAPE");
  ASSERT_EQ(r.status, 0) << r.out.substr(0, 300);
  EXPECT_EQ(json_number(r.dump, "chip_exit"), 1);
  EXPECT_LT(json_number(r.dump, "frames"), 20);
}

}  // namespace
