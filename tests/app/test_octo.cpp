// Octo sources through the executable: --assemble, --disassemble, --symbols and --info on a
// source, running a .8o headless (its profile chosen from the database or its statements), the
// statuses of bad arguments and bad sources. Expected bytes are worked out by hand from the
// Octo manual.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/run_util.h"

namespace {

namespace fs = std::filesystem;
using testrun::json_vreg;
using testrun::read_file;
using testrun::RunResult;

class OctoRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("tellarix_octo_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string write(const char *name, const std::string &text) {
    const fs::path p = dir_ / name;
    std::ofstream(p, std::ios::binary) << text;
    return p.string();
  }

  // Runs the executable in the test's folder; a run still going after 60 s is ended (status 124).
  RunResult run(const std::string &args) { return testrun::run_tellarix(dir_, args, testrun::with(testrun::own_folders(dir_))); }

  fs::path dir_;
};

// The five-line example: v0 := 5, v1 += 2, then a loop on the spot.
const char kExample[] =
    "# count and wait\n"
    ": main\n"
    "  v0 := 5\n"
    "  v1 += 2\n"
    "  loop again\n";
const std::string kExampleBytes("\x60\x05\x71\x02\x12\x04", 6);

size_t lines_of(const std::string &text) {
  size_t n = 0;
  for (char c : text) n += c == '\n';
  return n;
}

std::string field(const std::string &text, const std::string &key) {
  const size_t at = text.find(key);
  if (at == std::string::npos) return {};
  const size_t end = text.find('\n', at);
  return text.substr(at + key.size(), end - at - key.size());
}

TEST_F(OctoRunTest, AssembleWritesTheBytesAndTheSymbols) {
  write("ex.8o", kExample);
  RunResult r = run("--assemble ex.8o -o ex.ch8 --symbols ex.sym");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read_file(dir_ / "ex.ch8"), kExampleBytes);
  EXPECT_NE(read_file(dir_ / "ex.sym").find("label 0x200 main"), std::string::npos);
  // -o - writes the bytes to standard output and nothing else.
  r = run("--assemble ex.8o -o -");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, kExampleBytes);
}

TEST_F(OctoRunTest, ASourceWithErrorsIsStatusOneAndOneLine) {
  write("bad.8o", ": main\n  v0 := 5\n  jump nowhere\n");
  RunResult r = run("--assemble bad.8o -o bad.ch8");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(lines_of(r.err), 1u) << r.err;
  EXPECT_EQ(r.err.rfind("bad.8o:", 0), 0u) << r.err;
  EXPECT_FALSE(fs::exists(dir_ / "bad.ch8"));
  // --info on it says the same.
  r = run("--info bad.8o");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(lines_of(r.err), 1u) << r.err;
}

TEST_F(OctoRunTest, BadArgumentsAndUnreadableFilesAreStatusTwo) {
  write("ex.8o", kExample);
  write("ex.ch8", kExampleBytes);
  fs::create_directories(dir_ / "folder");
  const char *const cases[] = {
      "--assemble ex.8o",                                  // no output named
      "--assemble missing.8o -o out.ch8",                  // no such source
      "--assemble folder -o out.ch8",                      // a folder
      "--assemble ex.8o -o folder",                        // output is a folder
      "--disassemble missing.ch8",                         // no such program
      "--assemble ex.8o --disassemble ex.ch8 -o out.ch8",  // both at once
      "--assemble ex.8o -o out.ch8 ex.ch8",                // a PROGRAM besides
      "-o out.8o ex.ch8",                                  // -o with neither
      "--symbols out.sym --disassemble ex.ch8",            // symbols without assembling
      "--assemble",                                        // no value
  };
  for (const char *args : cases) {
    SCOPED_TRACE(args);
    RunResult r = run(args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(lines_of(r.err), 1u) << r.err;
    EXPECT_TRUE(r.out.empty()) << r.out;
  }
  EXPECT_FALSE(fs::exists(dir_ / "out.ch8"));
}

TEST_F(OctoRunTest, DisassemblyAssemblesBackThroughTheTool) {
  // Code, a data table read through i, a subroutine and an odd tail byte.
  const std::string bytes("\x22\x08\xA2\x0C\xD0\x15\x12\x06\x60\x01\x00\xEE\xF0\x90\x90\x90\xF0\x7F", 18);
  write("prog.ch8", bytes);
  RunResult r = run("--disassemble prog.ch8");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find(": main"), std::string::npos);
  EXPECT_NE(r.out.find("sprite v0 v1 5"), std::string::npos) << r.out;
  ASSERT_EQ(run("--disassemble prog.ch8 -o prog.8o").status, 0);
  EXPECT_EQ(read_file(dir_ / "prog.8o"), r.out);
  r = run("--assemble prog.8o -o back.ch8");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read_file(dir_ / "back.ch8"), bytes);
}

TEST_F(OctoRunTest, InfoOnASourceDescribesTheAssembledProgram) {
  const fs::path sources = fs::path(TELLARIX_ROMS_DIR) / ".." / "octo" / "sources";
  if (!fs::is_directory(sources)) GTEST_SKIP() << sources << " is absent";
  // The sample's source and its reference image are the same program to the database.
  for (const char *name : {"snake", "octopeg", "superpong"}) {
    SCOPED_TRACE(name);
    const RunResult src = run("--info '" + (sources / (std::string(name) + ".8o")).string() + "'");
    const RunResult bin = run("--info '" + (sources / (std::string(name) + ".ch8")).string() + "'");
    ASSERT_EQ(src.status, 0) << src.err;
    ASSERT_EQ(bin.status, 0) << bin.err;
    EXPECT_EQ(field(src.out, "sha1: "), field(bin.out, "sha1: "));
    EXPECT_EQ(field(src.out, "database: "), field(bin.out, "database: "));
    EXPECT_EQ(field(src.out, "bytes: "), field(bin.out, "bytes: "));
    if (field(bin.out, "database: ") == "known") {
      EXPECT_EQ(field(src.out, "profile: "), field(bin.out, "profile: "));
    }
  }
}

struct PlatformCase {
  const char *what;
  const char *source;
  const char *args;
  const char *platform;  // the state dump's platform
};

const PlatformCase kPlatforms[] = {
    {"plain CHIP-8", ": main v0 := 7 loop again\n", "", "modern"},
    {"SuperChip statements", ": main hires v0 := 7 loop again\n", "", "schipmodern"},
    {"XO-CHIP statements", ": main plane 3 v0 := 7 loop again\n", "", "xochip"},
    {"XO-CHIP wins over SuperChip", ": main hires plane 1 v0 := 7 loop again\n", "", "xochip"},
    {"the command line wins", ": main plane 3 v0 := 7 loop again\n", "--platform chip48", "chip48"},
};

TEST_F(OctoRunTest, ASourceRunsOnThePlatformItsStatementsAskFor) {
  for (const PlatformCase &c : kPlatforms) {
    SCOPED_TRACE(c.what);
    write("game.8o", c.source);
    fs::remove(dir_ / "state.json");
    RunResult r = run(std::string("--headless --no-settings --frames 3 ") + c.args + " --dump-state state.json game.8o");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string json = read_file(dir_ / "state.json");
    EXPECT_NE(json.find(std::string("\"platform\":\"") + c.platform + "\""), std::string::npos) << json.substr(0, 400);
    EXPECT_EQ(json_vreg(json, 0), 7);
  }
}

TEST_F(OctoRunTest, AKnownSourceGetsTheDatabasesPlatform) {
  const fs::path sources = fs::path(TELLARIX_ROMS_DIR) / ".." / "octo" / "sources";
  if (!fs::is_directory(sources)) GTEST_SKIP() << sources << " is absent";
  int known = 0;
  for (const char *name : {"snake", "octopeg", "superpong", "t8nks", "jub8-1"}) {
    SCOPED_TRACE(name);
    const std::string base = (sources / name).string();
    const RunResult info = run("--info '" + base + ".ch8'");
    if (field(info.out, "database: ") != "known") continue;
    ++known;
    const RunResult src = run("--headless --no-settings --frames 2 --dump-state s.json '" + base + ".8o'");
    const RunResult bin = run("--headless --no-settings --frames 2 --dump-state b.json '" + base + ".ch8'");
    ASSERT_EQ(src.status, 0) << src.err;
    ASSERT_EQ(bin.status, 0) << bin.err;
    // Same program, same profile, same two frames.
    EXPECT_EQ(read_file(dir_ / "s.json"), read_file(dir_ / "b.json"));
  }
  if (known == 0) GTEST_SKIP() << "the database knows none of the samples";
}

TEST_F(OctoRunTest, AHeadlessSourceWithErrorsIsOneLineAndStatusTwo) {
  write("broken.8o", ": main\n  v0 := \n");
  RunResult r = run("--headless --no-settings --frames 3 broken.8o");
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(lines_of(r.err), 1u) << r.err;
  EXPECT_NE(r.err.find("broken.8o:"), std::string::npos) << r.err;
}

TEST_F(OctoRunTest, TheExtensionIsMatchedInAnyCase) {
  write("GAME.8O", ": main v0 := 7 loop again\n");
  RunResult r = run("--headless --no-settings --frames 2 --dump-state state.json GAME.8O");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(json_vreg(read_file(dir_ / "state.json"), 0), 7);
}

}  // namespace
