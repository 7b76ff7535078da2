// Every output a run can be asked for (state dump, screenshot, audio, recording) over every kind
// of path: the exit status (0 written, 1 could not be written at the end, 2 refused as a bad
// argument before the run), one line naming the path when it fails, and nothing but the named
// path (or a link's target) changed. Also the path options whose values can never work.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/fileout/path_kinds.h"
#include "tests/run_util.h"

namespace {

namespace fs = std::filesystem;
using pathkinds::Kind;
using pathkinds::KindInfo;
using testrun::read_file;
using testrun::RunResult;

class OutputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    for (char &c : name)
      if (c == '/') c = '_';
    dir_ = fs::temp_directory_path() / ("tellarix_out_" + std::to_string(::getpid()) + "_" + name);
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "place");
    // A program that draws a sprite and beeps, then waits in a loop.
    testrun::write_program(dir_ / "prog.ch8", {0x6008, 0xF018, 0xA200, 0xD015, 0x1208});
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Runs the executable in the test's folder; a run still going after 60 s is ended (status 124).
  RunResult run(const std::string &args) { return testrun::run_tellarix(dir_, args, testrun::with(testrun::own_folders(dir_))); }

  fs::path dir_;
};

struct Writer {
  const char *name;
  const char *option;
  const char *magic;  // how the written bytes begin
};

constexpr Writer kWriters[] = {
    {"DumpState", "--dump-state", "{"},
    {"Screenshot", "--screenshot", "\x89PNG"},
    {"AudioOut", "--audio-out", "RIFF"},
    {"Record", "--record", "# tellarix key recording"},
};

struct OutputCase {
  Writer writer;
  KindInfo kind;
};

class OutputKinds : public OutputTest, public ::testing::WithParamInterface<OutputCase> {};

// The status a kind of path gives: refused before the run when it can never be written, refused
// at the end when the write itself fails.
int expected_status(Kind kind) {
  switch (kind) {
    case Kind::Folder:
    case Kind::ReadOnlyFolder:
      return 2;
    case Kind::FifoNoReader:
    case Kind::FullDevice:
    case Kind::FullDisk:
    case Kind::Socket:
      return 1;
    default:
      return 0;
  }
}

TEST_P(OutputKinds, StatusTellsWhetherItWasWrittenAndNothingElseChanges) {
  const Writer &w = GetParam().writer;
  const KindInfo &k = GetParam().kind;
  const fs::path place = dir_ / "place";
  pathkinds::PathKind kind(k.kind, place);
  std::string skip;
  const std::string path = kind.make(&skip);
  if (path.empty()) GTEST_SKIP() << skip;
  const auto before = pathkinds::snapshot(place);
  const RunResult r = run(std::string("--headless --frames 20 --keys 3:+5,6:-5 ") + w.option + " '" + path + "' prog.ch8");
  auto after = pathkinds::snapshot(place);
  const std::string received = kind.finish();
  const int status = expected_status(k.kind);
  EXPECT_EQ(r.status, status) << r.err << r.out.substr(0, 300);
  if (status != 0) {
    // One line names the path (on standard error, or the debug print for a recording).
    const std::string all = r.err + r.out;
    EXPECT_NE(all.find(path), std::string::npos) << all.substr(0, 400);
    if (status == 2) {
      EXPECT_EQ(r.err.size(), r.err.find('\n') + 1) << r.err;
    }
  }
  if (k.target[0] != '\0') {
    const fs::path target = place / k.target;
    EXPECT_EQ(read_file(target).rfind(w.magic, 0), 0u) << target;
    after.erase(k.target);
    auto b = before;
    b.erase(k.target);
    EXPECT_EQ(pathkinds::differences(b, after), "");
  } else {
    EXPECT_EQ(pathkinds::differences(before, after), "");
  }
  if (k.kind == Kind::FifoReader) {
    EXPECT_EQ(received.rfind(w.magic, 0), 0u) << received.size() << " bytes read";
  }
}

std::vector<OutputCase> all_cases() {
  std::vector<OutputCase> cases;
  for (const Writer &w : kWriters)
    for (const KindInfo &k : pathkinds::kKinds) cases.push_back({w, k});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Outputs, OutputKinds, ::testing::ValuesIn(all_cases()),
                         [](const ::testing::TestParamInfo<OutputCase> &i) {
                           return std::string(i.param.writer.name) + "_" + i.param.kind.name;
                         });

// The process's own standard output named as a file: the dump goes on after the run's own lines,
// in the same file, which stays the file the shell opened.
TEST_F(OutputTest, TheProcesssOwnOutputTakesADumpInLine) {
  const RunResult r = run("--headless --frames 5 --dump-state /proc/self/fd/1 prog.ch8");
  EXPECT_EQ(r.status, 0) << r.err;
  const size_t dump = r.out.find("{\"");
  ASSERT_NE(dump, std::string::npos) << r.out.substr(0, 300);
  EXPECT_GT(dump, 0u);  // after the run's own lines, not over them
  EXPECT_NE(r.out.find("\"chip_vreg\":[8,"), std::string::npos);
  const RunResult e = run("--headless --frames 5 --dump-state /proc/self/fd/2 prog.ch8");
  EXPECT_EQ(e.status, 0) << e.err;
  EXPECT_EQ(e.err.rfind("{\"", 0), 0u) << e.err.substr(0, 100);
}

TEST_F(OutputTest, PathOptionsThatCanNeverWorkAreBadArguments) {
  fs::create_directories(dir_ / "folder");
  std::ofstream(dir_ / "not-a-folder") << "x";
  ASSERT_EQ(::mkfifo((dir_ / "fifo").c_str(), 0600), 0);
  const char *cases[] = {
      "--dump-state ''",  "--screenshot ''",          "--audio-out ''",        "--record ''",
      "--replay ''",      "--res ''",                 "--assets ''",           "--res missing",
      "--res not-a-folder", "--assets missing.dat",   "--assets folder",       "--replay missing.keys",
      "--replay folder",  "--dump-state folder",      "--dump-state missing/out.json",
      "--replay fifo",    "--assets fifo",            "--res fifo",
  };
  for (const char *c : cases) {
    const RunResult r = run(std::string("--headless --frames 3 ") + c + " prog.ch8");
    EXPECT_EQ(r.status, 2) << c << ": " << r.out.substr(0, 200);
    EXPECT_EQ(r.err.size(), r.err.find('\n') + 1) << c << ": " << r.err;
    EXPECT_EQ(r.out, "") << c;
  }
}

}  // namespace
