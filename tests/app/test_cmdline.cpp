// Command-line parsing: accepted forms and the one-line refusals.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "app/cmdline.h"

namespace {

namespace fs = std::filesystem;

// Fixture for the parser tests: each test gets a fresh folder under the system temp directory
// holding a small program file, and parse() supplies the argv[0] that app_parsecommandline
// expects, so a test lists only the arguments after the program name.
class CommandLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id in the folder name keeps two processes running this suite at once from
    // sharing or deleting each other's files.
    dir_ = fs::temp_directory_path() / ("tellarix_cmdline_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    program_ = (dir_ / "prog.ch8").string();
    FILE *f = std::fopen(program_.c_str(), "wb");
    // Two non-zero bytes, so fputs writes both and the program is a non-empty regular file that
    // passes the parser's existence checks.
    std::fputs("\x60\x01", f);
    std::fclose(f);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // args is taken by value so that inserting "tellarix" at the front leaves the caller's vector
  // untouched.
  int parse(std::vector<std::string> args, AppOptions *o, std::string *error) {
    args.insert(args.begin(), "tellarix");
    std::vector<const char *> argv;
    // The c_str pointers point into args, which is not resized after this loop, so they stay valid
    // for the whole call below.
    for (auto &a : args) argv.push_back(a.c_str());
    return app_parsecommandline(static_cast<int>(argv.size()), argv.data(), o, error);
  }

  fs::path dir_;
  std::string program_;
};

TEST_F(CommandLineTest, AcceptsTheFullSetOfOptions) {
  AppOptions o;
  std::string error;
  // Nothing is created at this path beforehand; the parser must accept it because its folder
  // exists and is writable.
  const std::string dump = (dir_ / "state.json").string();
  // A folder and an image named on the command line must be there.
  const std::string games = (dir_ / "games").string(), assets = (dir_ / "x.dat").string();
  fs::create_directories(games);
  std::fclose(std::fopen(assets.c_str(), "wb"));
  // The name "vip" given to --variant is expected to come back as variant 1, checked below.
  ASSERT_EQ(parse({"--headless", program_, "--frames", "120", "--dump-state", dump, "--variant", "vip",
                   "--keys", "1:+UP,3:-UP", "--res", games, "--assets", assets, "--scale", "3"},
                  &o, &error),
            1)
      << error;
  EXPECT_TRUE(o.headless);
  EXPECT_EQ(o.program, program_);
  EXPECT_EQ(o.frames, 120u);
  EXPECT_EQ(o.dump_state, dump);
  EXPECT_EQ(o.variant, 1);
  EXPECT_EQ(o.keys, "1:+UP,3:-UP");
  EXPECT_EQ(o.res, games);
  EXPECT_EQ(o.assets, assets);
  EXPECT_EQ(o.scale, 3);
  EXPECT_FALSE(fs::exists(dump));  // checked for writability, not left behind
}

TEST_F(CommandLineTest, PlayerOptionsAndWhatTheyLeaveToTheSettings) {
  AppOptions o;
  std::string error;
  const std::string rec = (dir_ / "session.keys").string();
  ASSERT_EQ(parse({"--no-settings", "--layout", "keypad", "--pixels", "square", "--record", rec, "--replay", program_},
                  &o, &error),
            1)
      << error;
  EXPECT_TRUE(o.nosettings);
  EXPECT_EQ(o.layout, "keypad");
  EXPECT_EQ(o.pixels, "square");
  EXPECT_EQ(o.record, rec);
  EXPECT_EQ(o.replay, program_);
  EXPECT_FALSE(o.scaleset);  // the settings' scale is used then
  // The same AppOptions is parsed again: the earlier --no-settings, --layout and --pixels are
  // expected to be cleared, so each parse starts from the defaults rather than keeping the
  // previous values.
  ASSERT_EQ(parse({"--scale", "1"}, &o, &error), 1);
  EXPECT_TRUE(o.scaleset);   // even the default, when given, is the command line's choice
  EXPECT_FALSE(o.nosettings);
  EXPECT_TRUE(o.layout.empty());
  EXPECT_TRUE(o.pixels.empty());
}

TEST_F(CommandLineTest, DefaultsWithoutOptions) {
  AppOptions o;
  std::string error;
  // Only argv[0] is passed, so every field must hold its default: no program, variant 0, the "res"
  // folder, the "tellarix.dat" image, scale 1 and frames 0.
  ASSERT_EQ(parse({}, &o, &error), 1);
  EXPECT_FALSE(o.headless);
  EXPECT_TRUE(o.program.empty());
  EXPECT_EQ(o.variant, 0);
  EXPECT_EQ(o.res, "res");
  EXPECT_EQ(o.assets, "tellarix.dat");
  EXPECT_EQ(o.scale, 1);
  EXPECT_EQ(o.frames, 0u);
}

// Each case must fail with status 0, leave an error that contains the named token and keep that
// error on one line.
TEST_F(CommandLineTest, RefusesBadArgumentsWithOneLineNamingTheProblem) {
  struct Case {
    std::vector<std::string> args;
    const char *mentions;
  } cases[] = {
      {{"--bogus"}, "--bogus"},
      {{"--frames"}, "--frames"},
      {{"--frames", "ten"}, "ten"},
      {{"--frames", "0"}, "--frames"},
      {{"--frames", "-5"}, "-5"},
      {{"--variant", "chip48"}, "chip48"},
      {{"--scale", "0"}, "--scale"},
      {{"--keys", "1:UP"}, "1:UP"},
      {{"a.ch8", "b.ch8"}, "b.ch8"},
      {{"/nonexistent/game.ch8"}, "/nonexistent/game.ch8"},
      {{"--dump-state", "/nonexistent/dir/x.json"}, "/nonexistent/dir/x.json"},
      {{"--layout", "qwerty"}, "qwerty"},
      {{"--layout"}, "--layout"},
      {{"--pixels", "round"}, "round"},
      {{"--pixels"}, "--pixels"},
      {{"--record", "/nonexistent/dir/s.keys"}, "/nonexistent/dir/s.keys"},
      {{"--replay", "/nonexistent/s.keys"}, "/nonexistent/s.keys"},
      {{"--replay", "/tmp"}, "/tmp"},
  };
  for (auto &c : cases) {
    AppOptions o;
    std::string error;
    // The first argument labels a failing case in the test output.
    EXPECT_EQ(parse(c.args, &o, &error), 0) << c.args[0];
    EXPECT_NE(error.find(c.mentions), std::string::npos) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
  }
}

TEST_F(CommandLineTest, RefusesAFolderAsProgram) {
  AppOptions o;
  std::string error;
  // A folder passed as the program is refused with a message that mentions "directory".
  EXPECT_EQ(parse({dir_.string()}, &o, &error), 0);
  EXPECT_NE(error.find("directory"), std::string::npos) << error;
}

TEST_F(CommandLineTest, RefusesWhatIsNotARegularFileAsProgram) {
  const std::string fifo = (dir_ / "pipe.ch8").string();
  // A named pipe with no writer: the parser has to refuse it from its file type alone.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Two character devices, a folder and the FIFO: none is a regular file, so each must be refused.
  const std::string cases[] = {"/dev/zero", "/dev/null", dir_.string(), fifo};
  for (const std::string &program : cases) {
    AppOptions o;
    std::string error;
    // A FIFO with no writer would block an ordinary open: the check must not open it.
    EXPECT_EQ(parse({"--headless", program}, &o, &error), 0) << program;
    EXPECT_NE(error.find(program), std::string::npos) << error;
    // The folder case may be reported as "is a directory" rather than "not a regular file", so
    // either wording is accepted.
    EXPECT_TRUE(error.find("not a regular file") != std::string::npos ||
                error.find("is a directory") != std::string::npos)
        << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
  }
}

TEST_F(CommandLineTest, DoubleDashEndsTheOptions) {
  // Names that look like options are programs once "--" has been given.
  for (const char *name : {"-dash.ch8", "--headless", "--", "-"}) {
    // The files are created in the test folder so the dash-named arguments below resolve once the
    // working directory is moved there.
    FILE *f = std::fopen((dir_ / name).c_str(), "wb");
    ASSERT_NE(f, nullptr) << name;
    std::fputs("\x12\x00", f);
    std::fclose(f);
  }
  const fs::path before = fs::current_path();
  // Bare names like "-dash.ch8" are looked up relative to the working directory; it is put back at
  // the end of the test.
  fs::current_path(dir_);
  struct Case {
    std::vector<std::string> args;
    const char *program;  // nullptr: refused
    bool headless;
  } cases[] = {
      {{"--", "-dash.ch8"}, "-dash.ch8", false},
      {{"--headless", "--", "-dash.ch8"}, "-dash.ch8", true},
      {{"--", "--headless"}, "--headless", false},
      {{"--", "--"}, "--", false},
      {{"--", "-"}, "-", false},
      {{"--headless", "--"}, "", true},
      {{"--", "-dash.ch8", "--headless"}, nullptr, false},  // a second name, not an option
      {{"-dash.ch8"}, nullptr, false},                      // without "--" it is an option
  };
  for (const auto &c : cases) {
    std::string trace;
    for (const auto &a : c.args) trace += a + " ";
    // Labels any failure inside this iteration with the arguments of the case.
    SCOPED_TRACE(trace);
    AppOptions o;
    std::string error;
    const int ok = parse(c.args, &o, &error);
    if (c.program == nullptr) {
      EXPECT_EQ(ok, 0);
      EXPECT_FALSE(error.empty());
      continue;
    }
    EXPECT_EQ(ok, 1) << error;
    EXPECT_EQ(o.program, c.program);
    EXPECT_EQ(o.headless, c.headless);
  }
  fs::current_path(before);
}

TEST_F(CommandLineTest, HelpAndVersionNeedNothingElse) {
  AppOptions o;
  std::string error;
  // --help is accepted even beside a program that does not exist, so help and version skip the
  // file checks.
  ASSERT_EQ(parse({"--help", "/nonexistent.ch8"}, &o, &error), 1);
  EXPECT_TRUE(o.help);
  ASSERT_EQ(parse({"--version"}, &o, &error), 1);
  EXPECT_TRUE(o.version);
}

// The help lists every behaviour switch, each with the values it takes when they are more than
// on and off, wrapped within the help's width.
TEST_F(CommandLineTest, HelpListsEverySwitchFromItsTable) {
  // Every switch name must appear after a space; a switch whose values are more than on and off
  // must also list them in parentheses after its name.
  const std::string usage = app_usage();
  for (const Chip8Switch &s : chip8_switches) {
    std::string item = s.name;
    if (s.values != CHIP8_VALUES_ONOFF) item += std::string(" (") + chip8_switchvalues(s) + ")";
    EXPECT_NE(usage.find(" " + item), std::string::npos) << item;
  }
  // The switch lines: from --quirk up to the next option.
  size_t start = usage.find("  --quirk ");
  const size_t stop = usage.find("\n  --", start + 1);
  ASSERT_NE(stop, std::string::npos);
  // Walks line by line: end is the position of the newline, so end - start is the length of the
  // line without it, and that length must be at most 90.
  while (start < stop) {
    const size_t end = usage.find('\n', start);
    EXPECT_LE(end - start, 90u) << usage.substr(start, end - start);
    start = end + 1;
  }
}

TEST_F(CommandLineTest, PlatformQuirksAndSpeed) {
  struct Case {
    std::vector<std::string> args;
    Chip8Platform platform;
    int variant;
    const char *quirks;
    int32_t ticks;
  };
  const Case cases[] = {
      {{}, CHIP8_NUMPLATFORMS, 0, "", 0},  // nothing named: the database or the designed default decides
      {{"--platform", "XOCHIP"}, CHIP8_PLATFORM_XOCHIP, 0, "", 0},
      {{"--platform", "superchip1"}, CHIP8_PLATFORM_SCHIP10, 0, "", 0},  // the database's id
      {{"--platform", "vip"}, CHIP8_PLATFORM_VIP, 1, "", 0},
      {{"--variant", "vip", "--platform", "chip48"}, CHIP8_PLATFORM_CHIP48, 1, "", 0},  // the last one wins
      {{"--platform", "modern", "--variant", "schip"}, CHIP8_PLATFORM_SCHIP, 0, "", 0},
      {{"--quirk", "shift=on", "--quirk", "dxy0=8x16", "--quirk", "Wrap=FALSE"}, CHIP8_NUMPLATFORMS, 0,
       "shift=on,dxy0=8x16,Wrap=FALSE", 0},
      // Instructions per second / 25 = ticks per frame (two a instruction, 50 frames a second).
      {{"--speed", "1250"}, CHIP8_NUMPLATFORMS, 0, "", 50},
      {{"--speed", "30000"}, CHIP8_NUMPLATFORMS, 0, "", 1200},
      {{"--speed", "37"}, CHIP8_NUMPLATFORMS, 0, "", 1},
  };
  for (const Case &c : cases) {
    AppOptions o;
    std::string error;
    std::vector<std::string> args = c.args;
    // The program is appended to every case because --info without a program is refused, and it
    // keeps each case about its options alone.
    args.push_back(program_);
    ASSERT_EQ(parse(args, &o, &error), 1) << error;
    EXPECT_EQ(o.platform, c.platform) << args[0];
    EXPECT_EQ(o.variant, c.variant) << args[0];
    EXPECT_EQ(o.quirks, c.quirks);
    // Speed divided by 25 gives ticks per frame: 1250 gives 50, 30000 gives 1200, and 37 (1.48) is
    // expected to give 1.
    EXPECT_EQ(o.ticksperframe, c.ticks);
    EXPECT_FALSE(o.info);
  }
  AppOptions o;
  std::string error;
  // --info is set only when asked for; every case above expects it false.
  ASSERT_EQ(parse({"--info", program_}, &o, &error), 1) << error;
  EXPECT_TRUE(o.info);
}

TEST_F(CommandLineTest, RefusesBadPlatformsQuirksAndSpeeds) {
  struct Case {
    std::vector<std::string> args;
    const char *mentions;
  };
  // Each refusal is expected to name the bad value, or to quote the rule it broke when the value
  // is missing or malformed.
  const Case cases[] = {
      {{"--platform", "chip8x"}, "chip8x"},          // a platform the database knows but we do not run
      {{"--platform"}, "needs a value"},
      {{"--quirk", "shift"}, "NAME=VALUE"},
      {{"--quirk", "bounce=on"}, "bounce"},
      {{"--quirk", "vblank=maybe"}, "maybe"},
      {{"--quirk", "dxy0=8x8"}, "8x8"},
      {{"--quirk", "shift=on,jump=on"}, "shift=on,jump=on"},  // one switch per --quirk
      {{"--speed", "0"}, "'0'"},
      {{"--speed", "-5"}, "-5"},
      {{"--speed", "200000000"}, "200000000"},
      {{"--info"}, "--info"},                         // no program to describe
  };
  for (const Case &c : cases) {
    AppOptions o;
    std::string error;
    // Status 0 for every case, including the speeds out of range at either end and --info with no
    // program.
    EXPECT_EQ(parse(c.args, &o, &error), 0) << c.args[0];
    EXPECT_NE(error.find(c.mentions), std::string::npos) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
  }
}

}  // namespace
