// Scripted headless debugger sessions through the executable: breakpoints at labels where the
// symbols put them, watchpoints that name the instruction that wrote or read, stepping over and
// out of subroutines, stepping back to the identical state (the state dump is the same as a run
// that stopped there going forwards), continuing backwards to the previous hit, conditions, hit
// counts, log messages, and bad commands that answer in one line while the session goes on.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/run_util.h"

namespace {

namespace fs = std::filesystem;
using testrun::read_file;

const fs::path kShared = fs::path(TELLARIX_SOURCE_DIR) / ".." / "shared";

struct Session {
  int status = -1;
  std::vector<std::string> lines;  // standard output: the debugger's answers
  std::string err;
};

// A small source with a subroutine, a counting loop, a score written with bcd and data read with
// load (into v0 and v1; the counter is v3). Labels name each place the tests stop at.
const char *const kFixture = R"(
: main
  v3 := 0
: loop
  v3 += 1
: call-site
  add-two
: after-call
  i := score
: writer
  bcd v3
  i := table
: reader
  load v1
: loop-end
  if v3 != 40 then jump loop
: done
  jump done

: add-two
  v2 += 1
  v2 += 1
  return

: table
  7 9
: score
  0 0 0
)";

class DebugSession : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("tellarix_dbg_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
    fixture_ = write("fixture.8o", kFixture);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string write(const std::string &name, const std::string &text) {
    const fs::path p = dir_ / name;
    std::ofstream(p, std::ios::binary) << text;
    return p.string();
  }

  // Runs a session on a program with the given commands; a run still going after 120 s is ended.
  Session run(const std::string &program, const std::string &commands, const std::string &extra = "",
              uint32_t frames = 3000) {
    const std::string script = write("script.txt", commands);
    const testrun::RunResult r = testrun::run_tellarix(
        dir_,
        "--headless --no-settings --frames " + std::to_string(frames) + " " + extra + " --debug-script '" + script +
            "' '" + program + "'",
        testrun::with("XDG_CONFIG_HOME='" + (dir_ / "config").string() + "' ", false, 120));
    Session s;
    s.status = r.status;
    std::istringstream in(r.out);
    for (std::string line; std::getline(in, line);) s.lines.push_back(line);
    s.err = r.err;
    return s;
  }

  // The labels of a source, from the assembler's symbol file.
  std::vector<std::pair<std::string, uint32_t>> labels(const std::string &source) {
    const std::string sym = (dir_ / "symbols.txt").string();
    const std::string cmd = "'" TELLARIX_BINARY_DIR "/tellarix' --assemble '" + source + "' -o '" +
                            (dir_ / "out.ch8").string() + "' --symbols '" + sym + "' >/dev/null 2>&1";
    std::vector<std::pair<std::string, uint32_t>> out;
    if (std::system(cmd.c_str()) != 0) return out;
    std::istringstream in(read_file(sym));
    for (std::string kind, address, name; in >> kind;) {
      std::string rest;
      std::getline(in, rest);
      std::istringstream fields(rest);
      fields >> address >> name;
      if (kind == "label") out.emplace_back(name, static_cast<uint32_t>(std::stoul(address, nullptr, 16)));
    }
    return out;
  }

  uint32_t label(const std::string &name) {
    for (const auto &[n, a] : labels(fixture_))
      if (n == name) return a;
    ADD_FAILURE() << "no label " << name;
    return 0;
  }

  fs::path dir_;
  std::string fixture_;
};

std::string hex(uint32_t a) {
  char b[16];
  std::snprintf(b, sizeof b, "0x%03x", a);
  return b;
}

std::vector<std::string> starting(const Session &s, const std::string &prefix) {
  std::vector<std::string> out;
  for (const std::string &l : s.lines)
    if (l.rfind(prefix, 0) == 0) out.push_back(l);
  return out;
}

// The value `print` gave for an expression, or -1.
long printed(const Session &s, const std::string &expr, size_t nth = 0) {
  const std::regex form("^" + std::regex_replace(expr, std::regex(R"([\[\]\(\)\+\*\.\?\|])"), R"(\$&)") +
                        R"( = (-?\d+) \(0x[0-9a-f]+\)$)");
  size_t seen = 0;
  for (const std::string &l : s.lines) {
    std::smatch m;
    if (std::regex_match(l, m, form) && seen++ == nth) return std::stol(m[1]);
  }
  return -1;
}

TEST_F(DebugSession, BreakAtALabelStopsWhereTheSymbolsPutIt) {
  const uint32_t loop = label("loop"), writer = label("writer");
  const Session s = run(fixture_, "break loop\nbreak writer\ncontinue\ncontinue\ncontinue\nquit\n");
  ASSERT_EQ(s.status, 0) << s.err;
  const std::vector<std::string> stops = starting(s, "stopped at ");
  ASSERT_EQ(stops.size(), 4u);
  EXPECT_EQ(stops[0], "stopped at 0x200 main line 3 (start)");  // the source begins with an empty line
  EXPECT_EQ(stops[1].rfind("stopped at " + hex(loop) + " loop ", 0), 0u) << stops[1];
  EXPECT_NE(stops[1].find("(breakpoint 1)"), std::string::npos);
  EXPECT_EQ(stops[2].rfind("stopped at " + hex(writer) + " writer ", 0), 0u) << stops[2];
  EXPECT_EQ(stops[3].rfind("stopped at " + hex(loop) + " loop ", 0), 0u) << stops[3];
}

TEST_F(DebugSession, SharedSourcesStopAtMainWhereTheSymbolsSay) {
  const fs::path dir = kShared / "octo" / "sources";
  if (!fs::is_directory(dir)) GTEST_SKIP() << "no shared sources";
  int checked = 0;
  for (const auto &entry : fs::directory_iterator(dir)) {
    if (entry.path().extension() != ".8o") continue;
    uint32_t main = 0;
    bool found = false;
    for (const auto &[n, a] : labels(entry.path().string()))
      if (n == "main") main = a, found = true;
    if (!found || main == 0x200) continue;  // main first: the start is already there
    const Session s = run(entry.path().string(), "break main\ncontinue\nprint pc\nquit\n", "", 600);
    ASSERT_EQ(s.status, 0) << entry.path() << s.err;
    const std::vector<std::string> stops = starting(s, "stopped at ");
    ASSERT_GE(stops.size(), 2u) << entry.path();
    EXPECT_EQ(stops[1].rfind("stopped at " + hex(main) + " main", 0), 0u) << entry.path() << ": " << stops[1];
    EXPECT_EQ(printed(s, "pc"), static_cast<long>(main)) << entry.path();
    ++checked;
  }
  EXPECT_GT(checked, 10);
}

TEST_F(DebugSession, WriteWatchpointNamesTheInstructionThatWrote) {
  const uint32_t score = label("score"), writer = label("writer");
  // The hundreds digit stays 0 until v3 reaches 100: only the tens and units change.
  const Session s = run(fixture_, "watch score+1 2\ncontinue\nprint v3\nprint [score+2]\ncontinue\nprint v3\nquit\n");
  ASSERT_EQ(s.status, 0) << s.err;
  const std::vector<std::string> stops = starting(s, "stopped at ");
  ASSERT_EQ(stops.size(), 3u);
  // v3 is 1 at the first bcd: the units byte goes from 0 to 1.
  EXPECT_NE(stops[1].find("watchpoint 1 write " + hex(score + 2) + " 0 -> 1 by " + hex(writer)), std::string::npos)
      << stops[1];
  EXPECT_EQ(printed(s, "v3"), 1);
  EXPECT_EQ(printed(s, "[score+2]"), 1);
  EXPECT_NE(stops[2].find("by " + hex(writer)), std::string::npos) << stops[2];
  EXPECT_EQ(printed(s, "v3", 1), 2);
}

TEST_F(DebugSession, ReadWatchpointAndRegisterWatchpoint) {
  const uint32_t table = label("table"), reader = label("reader"), callsite = label("call-site");
  const Session s = run(fixture_, "watch read table+1\ncontinue\ndelete 1\nwatch v2\ncontinue\nprint v2\nquit\n");
  ASSERT_EQ(s.status, 0) << s.err;
  const std::vector<std::string> stops = starting(s, "stopped at ");
  ASSERT_EQ(stops.size(), 3u);
  EXPECT_NE(stops[1].find("watchpoint 1 read " + hex(table + 1) + " by " + hex(reader)), std::string::npos) << stops[1];
  // The first v2 += 1 inside the subroutine (called from call-site on the second pass).
  EXPECT_NE(stops[2].find("watchpoint 2 v2 2 -> 3"), std::string::npos) << stops[2];
  EXPECT_EQ(printed(s, "v2"), 3);
  (void)callsite;
}

TEST_F(DebugSession, StepOverRunsTheCallAndStepOutReturns) {
  const uint32_t callsite = label("call-site"), after = label("after-call"), sub = label("add-two");
  const Session s =
      run(fixture_, "until call-site\nnext\nprint v2\nuntil call-site\nstep\nprint pc\nfinish\nprint v2\nquit\n");
  ASSERT_EQ(s.status, 0) << s.err;
  const std::vector<std::string> stops = starting(s, "stopped at ");
  ASSERT_EQ(stops.size(), 6u);
  EXPECT_EQ(stops[1].rfind("stopped at " + hex(callsite), 0), 0u);
  EXPECT_EQ(stops[2].rfind("stopped at " + hex(after) + " after-call", 0), 0u) << stops[2];
  EXPECT_NE(stops[2].find("(next)"), std::string::npos);
  EXPECT_EQ(printed(s, "v2"), 2);
  EXPECT_EQ(printed(s, "pc"), static_cast<long>(sub));
  EXPECT_EQ(stops[5].rfind("stopped at " + hex(after) + " after-call", 0), 0u) << stops[5];
  EXPECT_NE(stops[5].find("(finish)"), std::string::npos);
  EXPECT_EQ(printed(s, "v2", 1), 4);
}

// The stack and pc answers name the program's addresses under the designed memory map (return
// slots hold program offsets) and under the flat one (they hold the calls' own addresses).
TEST_F(DebugSession, StackAndPcAnswersAreTheProgramsAddressesUnderEitherMemoryMap) {
  const uint32_t callsite = label("call-site"), sub = label("add-two");
  for (const char *platform : {"schip", "chip8", "xochip"}) {
    SCOPED_TRACE(platform);
    const Session s = run(fixture_, "stack\nuntil add-two\nstack\nregs\nprint pc\nfinish\nstack\nquit\n",
                          std::string("--platform ") + platform);
    ASSERT_EQ(s.status, 0) << s.err;
    const std::vector<std::string> stacks = starting(s, "stack");
    ASSERT_EQ(stacks.size(), 3u);
    EXPECT_EQ(stacks[0], "stack empty");
    EXPECT_EQ(stacks[1], "stack " + hex(callsite));
    EXPECT_EQ(stacks[2], "stack empty");
    const std::vector<std::string> regs = starting(s, "pc=");
    ASSERT_EQ(regs.size(), 1u);
    EXPECT_EQ(regs[0].rfind("pc=" + hex(sub) + " ", 0), 0u) << regs[0];
    EXPECT_EQ(printed(s, "pc"), static_cast<long>(sub));
  }
}

TEST_F(DebugSession, ReverseContinueLandsOnThePreviousHit) {
  const uint32_t writer = label("writer");
  const Session s = run(fixture_,
                        "break writer\ncontinue\ncontinue\ncontinue\nprint v3\nrcontinue\nprint v3\nrcontinue\n"
                        "print v3\nregs\ncontinue\nprint v3\nquit\n");
  ASSERT_EQ(s.status, 0) << s.err;
  const std::vector<std::string> stops = starting(s, "stopped at ");
  ASSERT_EQ(stops.size(), 7u);
  EXPECT_EQ(printed(s, "v3", 0), 3);
  EXPECT_EQ(printed(s, "v3", 1), 2);
  EXPECT_EQ(printed(s, "v3", 2), 1);
  EXPECT_NE(stops[4].find("rcontinue, breakpoint 1"), std::string::npos) << stops[4];
  EXPECT_EQ(stops[5].rfind("stopped at " + hex(writer), 0), 0u);
  // Forwards again from the past: the next hit is the second one, replayed exactly.
  EXPECT_EQ(printed(s, "v3", 3), 2);
}

TEST_F(DebugSession, ReverseContinueFindsThePreviousWrite) {
  const uint32_t writer = label("writer"), score = label("score");
  const Session s = run(fixture_, "watch score+2\ncontinue\ncontinue\ncontinue\nrcontinue\nprint v3\nprint [score+2]\nquit\n");
  ASSERT_EQ(s.status, 0) << s.err;
  const std::vector<std::string> stops = starting(s, "stopped at ");
  ASSERT_EQ(stops.size(), 5u);
  EXPECT_NE(stops[4].find("rcontinue, watchpoint 1 write " + hex(score + 2) + " by " + hex(writer)), std::string::npos)
      << stops[4];
  EXPECT_EQ(printed(s, "v3"), 2);
  EXPECT_EQ(printed(s, "[score+2]"), 2);
}

TEST_F(DebugSession, ReverseNextStepsBackOverTheWholeCall) {
  const uint32_t callsite = label("call-site");
  const Session s = run(fixture_, "until after-call\nrnext\nprint pc\nprint v2\nrstep\nrnext\nrnext\nquit\n");
  ASSERT_EQ(s.status, 0) << s.err;
  EXPECT_EQ(printed(s, "pc"), static_cast<long>(callsite));
  EXPECT_EQ(printed(s, "v2"), 0);
  const std::vector<std::string> stops = starting(s, "stopped at ");
  ASSERT_EQ(stops.size(), 6u);
  EXPECT_NE(stops[4].find("(rnext)"), std::string::npos) << stops[4];
  EXPECT_EQ(stops[4].rfind("stopped at 0x200 main", 0), 0u) << stops[4];
  EXPECT_NE(stops[5].find("(start of history)"), std::string::npos) << stops[5];
}

TEST_F(DebugSession, ConditionsHitCountsAndLogMessages) {
  struct Case {
    const char *commands;
    long v3;  // v3 at the stop after the second command
  };
  const Case cases[] = {
      {"break writer if v3 == 5\ncontinue\nprint v3\nquit\n", 5},
      {"break writer if v3 * 2 > 13 && [i] == 0\ncontinue\nprint v3\nquit\n", 7},
      {"break writer count 4\ncontinue\nprint v3\nquit\n", 4},
      {"break writer if v3 % 3 == 0 count 2\ncontinue\nprint v3\nquit\n", 6},
  };
  for (const Case &c : cases) {
    const Session s = run(fixture_, c.commands);
    ASSERT_EQ(s.status, 0) << s.err;
    EXPECT_EQ(printed(s, "v3"), c.v3) << c.commands;
  }
  const Session s = run(fixture_, "break writer log v3={v3} score at {score}\nuntil done\nprint v3\nquit\n");
  const std::vector<std::string> logs = starting(s, "log ");
  ASSERT_EQ(logs.size(), 40u);
  EXPECT_EQ(logs[0], "log " + hex(label("writer")) + ": v3=1 score at " + std::to_string(label("score")));
  EXPECT_EQ(logs[39], "log " + hex(label("writer")) + ": v3=40 score at " + std::to_string(label("score")));
  EXPECT_EQ(printed(s, "v3"), 40);
}

TEST_F(DebugSession, BadCommandsAnswerOneLineAndTheSessionGoesOn) {
  const char *const bad[] = {
      "frobnicate",        "print",           "print (1 +",      "print 1/0",      "print v0 +* 2",
      "print nosuchlabel", "break",           "break nowhere",   "break main if",  "break main count 0",
      "break main wat",    "watch",           "watch read",      "watch 0x300 0",  "x",
      "x 0x300 0",         "x 0x300 99999",   "step 0",          "step many",      "delete 99",
      "finish",            "trace export /nonexistent-dir/t.txt", "until",        "print [[[[[[",
      "print 99999999999999999999999",       "next now",        "history maybe",
  };
  std::string commands;
  for (const char *b : bad) commands += std::string(b) + "\nprint 20+22\n";
  commands += "quit\n";
  const Session s = run(fixture_, commands);
  ASSERT_EQ(s.status, 0) << s.err;
  // Each bad command: exactly one error line, then the next command's answer.
  size_t k = 1;  // after the start line
  for (const char *b : bad) {
    ASSERT_LT(k + 1, s.lines.size()) << b;
    EXPECT_EQ(s.lines[k].rfind("error: ", 0), 0u) << b << " -> " << s.lines[k];
    EXPECT_EQ(s.lines[k + 1], "20+22 = 42 (0x2a)") << b;
    k += 2;
  }
  EXPECT_EQ(k, s.lines.size());
}

TEST_F(DebugSession, PrintAnswersInItsFixedForm) {
  const Session s = run(fixture_, "until writer\nprint v3\nprint v3 + 4\nprint i\nprint -1\nx score 3\nregs\nquit\n");
  ASSERT_EQ(s.status, 0) << s.err;
  const std::vector<std::string> expected_prints = {"v3 = 1 (0x01)", "v3 + 4 = 5 (0x05)",
                                                    "i = " + std::to_string(label("score")) + " (" + hex(label("score")) + ")",
                                                    "-1 = -1 (0xffffffffffffffff)"};
  for (const std::string &e : expected_prints) EXPECT_NE(std::find(s.lines.begin(), s.lines.end(), e), s.lines.end()) << e;
  EXPECT_NE(std::find(s.lines.begin(), s.lines.end(), hex(label("score")) + ": 00 00 00"), s.lines.end());
  const std::vector<std::string> regs = starting(s, "pc=");
  ASSERT_EQ(regs.size(), 1u);
  EXPECT_EQ(regs[0].rfind("pc=" + hex(label("writer")) + " i=" + hex(label("score")) + " v0=0x00 v1=0x00 v2=0x02 v3=0x01 ", 0), 0u) << regs[0];
}

// Programs for the reverse tests: shared programs of several kinds, skipped when absent.
struct ReverseCase {
  const char *path;  // under shared/
  const char *extra;
  uint32_t forward, back;
};
const ReverseCase kReverseCases[] = {
    {"roms/test-suite/3-corax+.ch8", "", 400, 150},
    {"roms/test-suite/4-flags.ch8", "", 900, 333},
    {"roms/test-suite/8-scrolling.ch8", "--platform schip", 3000, 1700},
    {"octo/sources/br8kout.8o", "", 2500, 1200},
    {"roms/archive-xo/jub8-1.ch8", "--platform xochip", 5000, 2600},
};

std::string without_frames(std::string json) {
  return std::regex_replace(json, std::regex(R"("frames?":\d+,?)"), "");
}

// Where two state dumps part: "" when they agree, else the text around the first difference.
std::string dump_difference(const std::string &a, const std::string &b) {
  if (a == b) return "";
  size_t k = 0;
  while (k < a.size() && k < b.size() && a[k] == b[k]) ++k;
  const size_t from = k > 60 ? k - 60 : 0;
  return "..." + a.substr(from, 100) + "... against ..." + b.substr(from, 100) + "...";
}

TEST_F(DebugSession, StepBackGivesTheStateAForwardRunStoppedIn) {
  int ran = 0;
  for (const ReverseCase &c : kReverseCases) {
    const fs::path program = kShared / c.path;
    if (!fs::exists(program)) continue;
    ++ran;
    const std::string dumpa = (dir_ / "a.json").string(), dumpb = (dir_ / "b.json").string();
    const std::string extra = c.extra;
    const Session a = run(program.string(), "step " + std::to_string(c.forward - c.back) + "\nregs\nquit\n",
                          extra + " --dump-state '" + dumpa + "'");
    const Session b = run(program.string(),
                          "step " + std::to_string(c.forward) + "\nrstep " + std::to_string(c.back) + "\nregs\nquit\n",
                          extra + " --dump-state '" + dumpb + "'");
    ASSERT_EQ(a.status, 0) << c.path << a.err;
    ASSERT_EQ(b.status, 0) << c.path << b.err;
    EXPECT_EQ(starting(a, "pc="), starting(b, "pc=")) << c.path;
    const std::string ja = read_file(dumpa), jb = read_file(dumpb);
    ASSERT_FALSE(ja.empty()) << c.path;
    EXPECT_EQ(without_frames(ja), without_frames(jb)) << c.path;
    // Forwards again from there: the same state as the straight run.
    const std::string dumpc = (dir_ / "c.json").string(), dumpd = (dir_ / "d.json").string();
    const Session d = run(program.string(), "step " + std::to_string(c.forward) + "\nregs\nquit\n",
                          extra + " --dump-state '" + dumpd + "'");
    const Session e = run(program.string(),
                          "step " + std::to_string(c.forward) + "\nrstep " + std::to_string(c.back) + "\nstep " +
                              std::to_string(c.back) + "\nregs\nquit\n",
                          extra + " --dump-state '" + dumpc + "'");
    EXPECT_EQ(starting(d, "pc="), starting(e, "pc=")) << c.path;
    EXPECT_EQ(without_frames(read_file(dumpd)), without_frames(read_file(dumpc))) << c.path;
  }
  if (ran == 0) GTEST_SKIP() << "no shared programs";
}

// Beyond the ring (kept small here) a step back goes back to the nearest snapshot and runs
// forwards again with the keys, hot keys and timer steps of the session as they were: the state
// is the one a forward run stopped in, and stepping on from there meets the present again.
TEST_F(DebugSession, StepBackBeyondTheRingComesBackThroughASnapshot) {
  struct Case {
    const char *path, *extra;
    int forward, back;
  };
  // Keys held and released while the programs test and wait for them (all released before the
  // instruction stepped back to, as the frame's last key scan runs after the session ends); the
  // speed hot key (S) in the designed layout; 60 Hz and 50 Hz timers; a key wait inside the frame
  // (designed) and across frames.
  const Case cases[] = {
      {"octo/sources/br8kout.8o", "--keys 10:+Q,40:-Q,60:+E,200:-E,210:+Q,300:-Q", 30000, 20000},
      {"roms/test-suite/8-scrolling.ch8", "--platform schip --keys 5:+S,9:-S,30:+1,40:-1", 40000, 31000},
      {"roms/archive-xo/jub8-1.ch8", "--platform xochip --keys 10:+E,20:-E,25:+Q,40:-Q", 150000, 90000},
      {"roms/test-suite/6-keypad.ch8", "--platform chip8 --keys 5:+1,8:-1,30:+2,33:-2,60:+3,70:-3", 8000, 7000},
      {"roms/test-suite/6-keypad.ch8", "--platform schip --keys 5:+1,8:-1,30:+2,33:-2,60:+3,70:-3", 8000, 7000},
  };
  int ran = 0;
  for (const Case &c : cases) {
    const fs::path program = kShared / c.path;
    if (!fs::exists(program)) continue;
    ++ran;
    const std::string extra = c.extra;
    const std::string dumpa = (dir_ / "a.json").string(), dumpb = (dir_ / "b.json").string();
    const std::string dumpc = (dir_ / "c.json").string(), dumpd = (dir_ / "d.json").string();
    const std::string small = "history ring 500\nhistory snapshots 2000\n";
    const Session a = run(program.string(), "step " + std::to_string(c.forward - c.back) + "\nregs\nquit\n",
                          extra + " --dump-state '" + dumpa + "'", 100000);
    const Session b = run(program.string(),
                          small + "step " + std::to_string(c.forward) + "\nrstep " + std::to_string(c.back) +
                              "\nregs\nhistory\nquit\n",
                          extra + " --dump-state '" + dumpb + "'", 100000);
    ASSERT_EQ(a.status, 0) << c.path << a.err;
    ASSERT_EQ(b.status, 0) << c.path << b.err;
    EXPECT_EQ(starting(b, "stopped at").back().find("start of history"), std::string::npos) << c.path;
    EXPECT_EQ(starting(a, "pc="), starting(b, "pc=")) << c.path;
    const std::string ja = read_file(dumpa);
    ASSERT_FALSE(ja.empty()) << c.path;
    EXPECT_EQ(dump_difference(without_frames(ja), without_frames(read_file(dumpb))), "") << c.path;
    // The history went through snapshots: more than one was kept.
    const std::vector<std::string> h = starting(b, "history on");
    ASSERT_EQ(h.size(), 3u) << c.path;
    EXPECT_EQ(h[2].find(", 1 snapshots"), std::string::npos) << c.path << ": " << h[2];
    EXPECT_EQ(h[2].find(", 0 snapshots"), std::string::npos) << c.path << ": " << h[2];
    // Forwards again to where the session stood: the straight run's state.
    const Session d = run(program.string(), "step " + std::to_string(c.forward) + "\nregs\nquit\n",
                          extra + " --dump-state '" + dumpd + "'", 100000);
    const Session e = run(program.string(),
                          small + "step " + std::to_string(c.forward) + "\nrstep " + std::to_string(c.back) +
                              "\nstep " + std::to_string(c.back) + "\nregs\nquit\n",
                          extra + " --dump-state '" + dumpc + "'", 100000);
    EXPECT_EQ(starting(d, "pc="), starting(e, "pc=")) << c.path;
    EXPECT_EQ(dump_difference(without_frames(read_file(dumpd)), without_frames(read_file(dumpc))), "") << c.path;
  }
  if (ran == 0) GTEST_SKIP() << "no shared programs";
}

// A state loaded with the play keys (F5 saves at frame 10, F7 loads it at frame 30) while the
// session runs: stepping back ends at the loaded state ("start of history"), not at the
// program's start or in a mix of the two runs.
TEST_F(DebugSession, AStateLoadedByThePlayKeysStartsTheHistoryThere) {
  const std::string counter = write("counter.8o", R"(
: main
  v3 := 0
  v4 := 0
: loop
  v3 += 1
  if v3 == 0 then v4 += 1
  jump loop
)");
  uint32_t loop = 0;
  for (const auto &[n, a] : labels(counter))
    if (n == "loop") loop = a;
  ASSERT_NE(loop, 0u);
  // 100 instructions a frame: the keys fall inside the 6,000 steps.
  const Session s = run(counter,
                        "step 6000\nprint v3\nprint v4\nrstep 100000\nprint pc\nprint v3\nprint v4\nquit\n",
                        "--speed 5000 --keys 10:+F5,11:-F5,30:+F7,31:-F7");
  ASSERT_EQ(s.status, 0) << s.err;
  const std::vector<std::string> stops = starting(s, "stopped at ");
  ASSERT_EQ(stops.size(), 3u);
  EXPECT_NE(stops[2].find("(start of history)"), std::string::npos) << stops[2];
  const long end = printed(s, "v4", 0) * 256 + printed(s, "v3", 0);
  const long loaded = printed(s, "v4", 1) * 256 + printed(s, "v3", 1);
  // The loaded state: inside the loop, its count that of frame 10 (some 330 passes), well short of
  // the count the run reached after the load (some 1,000 more).
  EXPECT_GE(printed(s, "pc"), static_cast<long>(loop));
  EXPECT_LE(printed(s, "pc"), static_cast<long>(loop + 4));
  EXPECT_GT(loaded, 100);
  EXPECT_LT(loaded, 600);
  EXPECT_GT(end, loaded + 500);
}

TEST_F(DebugSession, TraceAndProfile) {
  const std::string exported = (dir_ / "trace.txt").string();
  const Session s = run(fixture_, "until done\ntrace 3\ntrace export " + exported + "\nprofile 2\nquit\n");
  ASSERT_EQ(s.status, 0) << s.err;
  const std::vector<std::string> trace = starting(s, "trace ");
  ASSERT_EQ(trace.size(), 4u);
  // The last three instructions before done: i := table, load v1, and the loop's end test that
  // skipped the jump (v3 == 40). Only I changes in them this time round (load moves it on).
  EXPECT_EQ(trace[0], "trace 438 " + hex(label("reader") - 2) + " a" + hex(label("table")).substr(2) + " i=" + hex(label("table")));
  EXPECT_EQ(trace[1], "trace 439 " + hex(label("reader")) + " f165 i=" + hex(label("table") + 2));
  EXPECT_EQ(trace[2], "trace 440 " + hex(label("loop-end")) + " 3328");
  // v3 := 0, then 39 passes of 11 instructions and a last one of 10.
  const std::string text = read_file(exported);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1 + 39 * 11 + 10);
  const std::vector<std::string> profile = starting(s, "profile ");
  ASSERT_GE(profile.size(), 3u);
  // Every loop instruction ran 40 times; the subroutine's label gathers 3 x 40.
  EXPECT_NE(profile[0].find(" 40 "), std::string::npos) << profile[0];
  EXPECT_NE(std::find(profile.begin(), profile.end(), "profile label add-two 120"), profile.end());
}

TEST_F(DebugSession, BadArgumentsGiveOneLine) {
  struct Case {
    const char *args;
  };
  const std::string missing = (dir_ / "missing.txt").string();
  const std::vector<std::string> cases = {"--headless --debug-script '" + missing + "' '" + fixture_ + "'",
                                          "--headless --debug-script", "--headless --debug-script '" + missing + "'"};
  for (const std::string &args : cases) {
    const std::string cmd = "'" TELLARIX_BINARY_DIR "/tellarix' " + args + " >/dev/null 2>'" + (dir_ / "e.txt").string() + "'";
    const int raw = std::system(cmd.c_str());
    EXPECT_EQ(WEXITSTATUS(raw), 2) << args;
    const std::string err = read_file(dir_ / "e.txt");
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << args << ": " << err;
  }
}

}  // namespace
