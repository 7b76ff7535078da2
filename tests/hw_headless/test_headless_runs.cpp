// Whole-program runs of the headless executable whose key scripts reach the machine: a key
// pressed and released within one frame is still seen by the program's next key scan.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include "tests/run_util.h"

namespace {

namespace fs = std::filesystem;
using testrun::read_file;
using testrun::json_number;
using testrun::json_vreg;

class HeadlessRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("tellarix_headless_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string program(std::initializer_list<uint16_t> words) {
    return testrun::write_program(dir_ / "prog.ch8", words);
  }

  // Runs the program headless and returns the state dump (empty when the run failed).
  std::string dump(const std::string &prog, int frames, const std::string &keys) {
    const fs::path state = dir_ / "state.json";
    fs::remove(state);
    std::string args = "--headless --frames " + std::to_string(frames) + " --dump-state '" + state.string() + "'";
    if (!keys.empty()) args += " --keys '" + keys + "'";
    const testrun::RunResult r = testrun::run_tellarix(dir_, args + " '" + prog + "'", testrun::with("", false, 300));
    EXPECT_EQ(r.status, 0) << args << "\n" << r.err;
    return read_file(state);
  }

  fs::path dir_;
};

// The program waits for keypad key K (EX9E in a loop), then sets V1 to 1 and stays there.
TEST_F(HeadlessRunTest, AKeyTappedWithinOneFrameReachesTheProgram) {
  struct Case {
    int keypad;
    const char *keys;
    long seen;
  } cases[] = {
      {5, "", 0},                       // no key: the program keeps waiting
      {5, "10:+5,10:-5", 1},            // pressed and released at the same moment
      {5, "10:+5,11:-5", 1},            // held for a frame
      {5, "10:+6,10:-6", 0},            // another key's tap is not this one
      {0xC, "10:+E,10:-E", 1},          // a letter key (E plays keypad C)
      {2, "10:+UP,10:-UP", 1},          // through the controller word (cursor up is keypad 2)
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.keys);
    const std::string prog =
        program({static_cast<uint16_t>(0x6500 | c.keypad), 0xE59E, 0x1202, 0x6101, 0x1208});
    const std::string json = dump(prog, 15, c.keys);
    ASSERT_FALSE(json.empty());
    EXPECT_EQ(json_vreg(json, 1), c.seen);
    EXPECT_EQ(json_number(json, "chip_programcounter") == 8, c.seen == 1) << json_number(json, "chip_programcounter");
  }
}

TEST_F(HeadlessRunTest, ATappedEscapeLeavesTheProgram) {
  const std::string prog = program({0x1200});
  for (const char *keys : {"5:+ESCAPE,5:-ESCAPE", "5:+ESCAPE,6:-ESCAPE"}) {
    SCOPED_TRACE(keys);
    const std::string json = dump(prog, 100, keys);
    ASSERT_FALSE(json.empty());
    // Left at the tap, long before the frame limit.
    EXPECT_GE(json_number(json, "frames"), 5);
    EXPECT_LE(json_number(json, "frames"), 7);
  }
}

}  // namespace
