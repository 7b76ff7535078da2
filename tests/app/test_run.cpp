// Whole-program runs of the headless executable: pacing, timers, key scripts, the state dump's
// determinism and the command line's answers.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

struct RunResult {
  int status = -1;
  std::string out, err;
};

std::string read_file(const fs::path &p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Pulls one plain number out of the state dump.
long json_number(const std::string &json, const std::string &key) {
  const size_t at = json.find("\"" + key + "\":");
  if (at == std::string::npos) return -1;
  return std::stol(json.substr(at + key.size() + 3));
}

// V register n from the dump's "chip_vreg" array.
long json_vreg(const std::string &json, int n) {
  size_t at = json.find("\"chip_vreg\":[");
  if (at == std::string::npos) return -1;
  at += 13;
  for (int i = 0; i < n; ++i) at = json.find(',', at) + 1;
  return std::stol(json.substr(at));
}

class RunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("tellarix_run_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Writes a program of 16-bit instruction words (big-endian) and returns its path.
  std::string program(std::initializer_list<uint16_t> words, const char *name = "prog.ch8") {
    const fs::path p = dir_ / name;
    std::ofstream out(p, std::ios::binary);
    for (uint16_t w : words) out.put(static_cast<char>(w >> 8)).put(static_cast<char>(w & 0xFF));
    return p.string();
  }

  RunResult run(const std::string &args) {
    const fs::path out = dir_ / "stdout.txt", err = dir_ / "stderr.txt";
    const std::string cmd = "cd '" + dir_.string() + "' && '" TELLARIX_BINARY_DIR "/tellarix' " + args +
                            " >'" + out.string() + "' 2>'" + err.string() + "' </dev/null";
    RunResult r;
    const int raw = std::system(cmd.c_str());
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.out = read_file(out);
    r.err = read_file(err);
    return r;
  }

  std::string dump(const std::string &args) {
    const fs::path p = dir_ / "state.json";
    fs::remove(p);
    RunResult r = run(args + " --dump-state '" + p.string() + "'");
    EXPECT_EQ(r.status, 0) << r.err;
    return read_file(p);
  }

  fs::path dir_;
};

TEST_F(RunTest, EachFrameRunsHalfTheSpeedInInstructions) {
  // A long run of "add 1 to V0": at speed 50 each 20 ms frame executes 25 instructions.
  std::initializer_list<uint16_t> adds = {
      0x7001, 0x7001, 0x7001, 0x7001, 0x7001, 0x7001, 0x7001, 0x7001, 0x7001, 0x7001, 0x7001, 0x7001,
      0x7001, 0x7001, 0x7001, 0x7001, 0x7001, 0x7001, 0x7001, 0x7001, 0x7001, 0x7001, 0x7001, 0x7001,
      0x7001, 0x7001, 0x7001, 0x7001, 0x7001, 0x7001, 0x7001, 0x7001, 0x7001, 0x7001, 0x7001, 0x7001,
      0x7001, 0x7001, 0x7001, 0x7001, 0x7001, 0x7001, 0x7001, 0x7001, 0x7001, 0x7001, 0x7001, 0x7001,
      0x7001, 0x7001, 0x7001, 0x7001, 0x7001, 0x7001, 0x7001, 0x7001, 0x7001, 0x7001, 0x7001, 0x7001,
      0x7001, 0x7001, 0x7001, 0x7001, 0x7001, 0x7001, 0x7001, 0x7001, 0x7001, 0x7001, 0x7001, 0x7001,
      0x7001, 0x7001, 0x7001, 0x7001, 0x7001, 0x7001, 0x7001, 0x7001, 0x7001, 0x7001, 0x7001, 0x7001,
      0x7001, 0x7001, 0x7001, 0x7001, 0x7001, 0x7001, 0x7001, 0x7001, 0x7001, 0x7001, 0x7001, 0x7001,
      0x1200};
  const std::string prog = program(adds);
  for (int frames : {1, 2, 3}) {
    const std::string json = dump("--headless --frames " + std::to_string(frames) + " '" + prog + "'");
    EXPECT_EQ(json_vreg(json, 0), 25 * frames) << frames;
    EXPECT_EQ(json_number(json, "chip_programcounter"), 2 * 25 * frames) << frames;
    EXPECT_EQ(json_number(json, "frames"), frames);
  }
}

TEST_F(RunTest, DelayTimerCountsFiftyStepsASecond) {
  // V0 = 5; delay = V0; then loop forever reading the delay timer into V1.
  const std::string prog = program({0x6005, 0xF015, 0xF107, 0x1204});
  const struct {
    int frames;
    long delay;
  } cases[] = {{1, 5}, {2, 4}, {5, 1}, {6, 0}, {9, 0}};
  for (const auto &c : cases) {
    const std::string json = dump("--headless --frames " + std::to_string(c.frames) + " '" + prog + "'");
    EXPECT_EQ(json_number(json, "chip_delaytimer"), c.delay) << c.frames;
  }
}

TEST_F(RunTest, KeyScriptEventsReachTheMachineAtTheirFrame) {
  // Wait for a key into V3, then exit: leaving the program ends the process with status 0.
  const std::string prog = program({0xF30A, 0x00FD});
  const std::string json = dump("--headless --frames 50 --keys 2:+W,3:-W '" + prog + "'");
  EXPECT_EQ(json_vreg(json, 3), 0x0B);  // W is host key number 11
  EXPECT_EQ(json_number(json, "chip_exit"), 1);
  EXPECT_EQ(json_number(json, "frames"), 1);  // the wait spanned the first frame
}

TEST_F(RunTest, SameProgramFlagsAndScriptGiveByteIdenticalDumps) {
  const std::string rom = std::string(TELLARIX_ROMS_DIR) + "/test-suite/6-keypad.ch8";
  if (!fs::exists(rom)) GTEST_SKIP() << "test programs not available";
  // The menu polls the keypad once it has been drawn (well before frame 30); 2 picks a test.
  const std::string args = "--headless --frames 90 --keys 30:+2,34:-2 '" + rom + "'";
  const std::string first = dump(args);
  const std::string second = dump(args);
  ASSERT_FALSE(first.empty());
  EXPECT_TRUE(first == second);  // (not printed: a dump is 100 KB)
  EXPECT_FALSE(first == dump("--headless --frames 90 '" + rom + "'"));  // the keys did matter
}

TEST_F(RunTest, IbmLogoIsDrawnIntoDisplayMemory) {
  const std::string rom = std::string(TELLARIX_ROMS_DIR) + "/test-suite/2-ibm-logo.ch8";
  if (!fs::exists(rom)) GTEST_SKIP() << "test programs not available";
  const std::string json = dump("--headless --frames 20 '" + rom + "'");
  const size_t at = json.find("\"chip_screen\":\"");
  ASSERT_NE(at, std::string::npos);
  const std::string hex = json.substr(at + 15, 2048);
  // Row 8 of the 64x32 picture: the top bars of "I", "B" and "M" from column 12 on.
  EXPECT_EQ(hex.substr(8 * 16, 16), "000ff7fc7c01f280");
  EXPECT_EQ(hex.substr(0, 8 * 16), std::string(8 * 16, '0'));  // nothing above the logo
  EXPECT_EQ(json_number(json, "chip_programcounter"), 0x28);  // parked on its final jump
}

TEST_F(RunTest, BadArgumentsExitWithStatusTwoAndOneLine) {
  const std::string prog = program({0x1200});
  const char *cases[] = {"--headless --frames x '" , "--headless --variant abc '", "--headless --nope '"};
  for (const char *c : cases) {
    RunResult r = run(std::string(c) + prog + "'");
    EXPECT_EQ(r.status, 2) << c;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  }
  RunResult missing = run("--headless missing.ch8");
  EXPECT_EQ(missing.status, 2);
  EXPECT_NE(missing.err.find("missing.ch8"), std::string::npos);
}

TEST_F(RunTest, HelpAndVersionAnswerOnStandardOutput) {
  RunResult help = run("--help");
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("--dump-state FILE"), std::string::npos);
  RunResult version = run("--version");
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out.rfind("tellarix ", 0), 0u);
}

}  // namespace
