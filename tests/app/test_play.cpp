// Whole-program runs of the player's side: pause, reset, state slots, rewind, the key layouts and
// their switch, the settings file read, overridden and kept, screenshots, the key help line, and
// key sessions recorded and replayed. Each run keeps its settings and pictures in the test's own
// folder (XDG_CONFIG_HOME and XDG_PICTURES_DIR), never in the user's.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "programdb/programdb.h"
#include "tests/run_util.h"

namespace {

namespace fs = std::filesystem;
using testrun::read_file;
using testrun::json_number;

struct PlayRun {
  int status = -1;
  std::string out, dump;
};

// The keypad keys held in the dump's chip_keys.
std::vector<int> json_keys(const std::string &json) {
  std::vector<int> held;
  size_t at = json.find("\"chip_keys\":[");
  if (at == std::string::npos) return {-1};
  at += 13;
  for (int k = 0; k < 16; ++k) {
    if (std::stol(json.substr(at)) != 0) held.push_back(k);
    at = json.find(',', at) + 1;
  }
  return held;
}

// The machine without the count of frames begun (runs of different lengths compared).
std::string machine(const std::string &json) { return std::regex_replace(json, std::regex("\"frames\":[0-9]+"), ""); }

// Counts in V0 and draws a sprite at (V0, 0) every pass: the display memory, VF and the registers
// all move on every frame.
// Two dumps the same, or where they first differ (a dump is too long to print whole).
::testing::AssertionResult same(const std::string &a, const std::string &b) {
  if (a == b) return ::testing::AssertionSuccess();
  size_t at = 0;
  while (at < a.size() && at < b.size() && a[at] == b[at]) ++at;
  const size_t from = at < 60 ? 0 : at - 60;
  return ::testing::AssertionFailure() << "differ at " << at << ":\n  " << a.substr(from, 120) << "\n  "
                                       << b.substr(from, 120);
}

const std::initializer_list<uint16_t> kDrawing = {0x6000, 0x6100, 0xA20C, 0xD015, 0x7001,
                                                  0x1204, 0xF090, 0xF090, 0x9000};
// V1 counts the instructions that find keypad key 5 held, V2 those that find 6 not held.
const std::initializer_list<uint16_t> kKeyTests = {0x6005, 0xE0A1, 0x7101, 0x6006, 0xE09E, 0x7201, 0x1200};
const std::initializer_list<uint16_t> kIdle = {0x1200};
// Waits for a key in a loop (FX0A), counting the keys in V1.
const std::initializer_list<uint16_t> kKeyWaits = {0xF00A, 0x7101, 0x1200};

class PlayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("tellarix_play_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path config() const { return dir_ / "config"; }
  fs::path settings_file() const { return config() / "tellarix" / "settings.ini"; }
  fs::path pictures() const { return dir_ / "pictures"; }
  fs::path temp() const { return dir_ / "tmp"; }

  std::string program(std::initializer_list<uint16_t> words) {
    return testrun::write_program(dir_ / "prog.ch8", words);
  }

  static std::string sha1(std::initializer_list<uint16_t> words) {
    std::vector<uint8_t> bytes;
    for (uint16_t w : words) bytes.push_back(static_cast<uint8_t>(w >> 8)), bytes.push_back(static_cast<uint8_t>(w));
    uint8_t digest[20];
    char hex[41];
    programdb_sha1(bytes.data(), bytes.size(), digest);
    programdb_sha1hex(digest, hex);
    return hex;
  }

  void write_settings(const std::string &text) {
    fs::create_directories(settings_file().parent_path());
    std::ofstream(settings_file()) << text;
  }

  // frames 0: no frame limit (a replay ends by itself).
  // A run with the test's settings file named (headless runs use none unless one is named), or,
  // with named false, a plain headless run that should not touch it.
  PlayRun run(std::initializer_list<uint16_t> words, int frames, const std::string &extra = "", bool named = true) {
    const std::string prog = program(words);
    const fs::path dump = dir_ / "state.json";
    fs::remove(dump);
    fs::create_directories(temp());
    const bool settings = named && extra.find("--no-settings") == std::string::npos;
    const testrun::RunResult run = testrun::run_tellarix(
        dir_,
        "--headless " + (frames > 0 ? "--frames " + std::to_string(frames) : std::string()) + " --dump-state '" +
            dump.string() + "' " + (settings ? "--settings '" + settings_file().string() + "' " : std::string()) +
            extra + " '" + prog + "'",
        testrun::with(testrun::own_folders(dir_) + "TMPDIR='" + temp().string() + "' ", true));
    PlayRun r;
    r.status = run.status;
    r.out = run.out;
    r.dump = read_file(dump);
    return r;
  }

  // The machine after the given frames of a plain run.
  std::string reference(std::initializer_list<uint16_t> words, int frames) {
    const PlayRun r = run(words, frames, "--no-settings");
    EXPECT_EQ(r.status, 0) << r.out.substr(0, 300);
    return machine(r.dump);
  }

  fs::path dir_;
};

TEST_F(PlayTest, PauseStopsTheMachineUntilResumed) {
  // Paused at the end of frame 10, resumed at frame 20: frames 11 to 20 do not run.
  const PlayRun r = run(kDrawing, 40, "--keys 10:+F3,11:-F3,20:+F3,21:-F3");
  ASSERT_EQ(r.status, 0) << r.out.substr(0, 300);
  EXPECT_NE(r.out.find("notice: paused"), std::string::npos);
  EXPECT_NE(r.out.find("notice: running"), std::string::npos);
  EXPECT_TRUE(same(machine(r.dump), reference(kDrawing, 30)));
  EXPECT_FALSE(same(machine(r.dump), reference(kDrawing, 40)));
}

TEST_F(PlayTest, ResetStartsTheProgramAgain) {
  const PlayRun r = run(kDrawing, 25, "--keys 10:+F4,11:-F4");
  ASSERT_EQ(r.status, 0) << r.out.substr(0, 300);
  EXPECT_NE(r.out.find("notice: reset"), std::string::npos);
  EXPECT_TRUE(same(machine(r.dump), reference(kDrawing, 15)));
}

// Saved after frame 10, loaded after frame 30: every later frame is the frame a run that never
// left would have had 20 frames earlier.
TEST_F(PlayTest, LoadedStateRunsOnAsTheSavedMachineDid) {
  for (int frames : {31, 37, 50}) {
    const PlayRun r = run(kDrawing, frames, "--keys 10:+F5,11:-F5,30:+F7,31:-F7");
    ASSERT_EQ(r.status, 0) << r.out.substr(0, 300);
    EXPECT_NE(r.out.find("notice: saved to slot 0"), std::string::npos);
    EXPECT_NE(r.out.find("notice: loaded slot 0"), std::string::npos);
    EXPECT_TRUE(same(machine(r.dump), reference(kDrawing, frames - 20))) << frames << " frames";
  }
  const fs::path state = config() / "tellarix" / "states" / (sha1(kDrawing) + ".0.state");
  EXPECT_TRUE(fs::is_regular_file(state)) << state;
}

TEST_F(PlayTest, StateSlotsAreKeptApartAndAnEmptySlotChangesNothing) {
  // Slot 0 saved after frame 5, slot 1 after frame 12; slot 1 loaded after frame 20.
  PlayRun r = run(kDrawing, 30, "--keys 5:+F5,6:-F5,8:+F6,9:-F6,12:+F5,13:-F5,20:+F7,21:-F7");
  ASSERT_EQ(r.status, 0) << r.out.substr(0, 300);
  EXPECT_NE(r.out.find("notice: saved to slot 1"), std::string::npos);
  EXPECT_TRUE(same(machine(r.dump), reference(kDrawing, 12 + 10)));
  for (int slot : {0, 1})
    EXPECT_TRUE(fs::is_regular_file(config() / "tellarix" / "states" / (sha1(kDrawing) + "." + std::to_string(slot) + ".state")));
  // Slot 3 holds nothing: loading it leaves the machine running as it was.
  r = run(kDrawing, 30, "--keys 3:+F6,4:-F6,5:+F6,6:-F6,7:+F6,8:-F6,10:+F7,11:-F7");
  EXPECT_NE(r.out.find("slot 3 is empty"), std::string::npos);
  EXPECT_TRUE(same(machine(r.dump), reference(kDrawing, 30)));
}

// Everything a folder holds, file by file with its bytes, to see that a run left it as it was.
std::string folder_contents(const fs::path &folder) {
  std::string all;
  if (!fs::exists(folder)) return all;
  for (const auto &f : fs::recursive_directory_iterator(folder))
    all += f.path().string() + (f.is_regular_file() ? "=" + read_file(f.path()) : std::string("/")) + "\n";
  return all;
}

// A headless run without --settings reads and writes nothing of the user's: the user's settings
// (a speed, a layout, a colour scheme) do not change its result, hot keys are not kept, and F5/F7
// work on states of its own that are gone when it ends.
TEST_F(PlayTest, HeadlessRunsLeaveTheUsersSettingsAndStatesAlone) {
  write_settings("[global]\nkeylayout = keypad\ncolorscheme = 3\n\n[program " + sha1(kDrawing) + "]\nspeed = 7\n");
  fs::create_directories(config() / "tellarix" / "states");
  const std::string user = folder_contents(config());
  // Faster for three frames, a colour scheme on, saved after frame 10, loaded after frame 30.
  const std::string keys = "--keys 2:+S,5:-S,6:+C,7:-C,10:+F5,11:-F5,30:+F7,31:-F7";
  const PlayRun first = run(kDrawing, 40, keys, false);
  ASSERT_EQ(first.status, 0) << first.out.substr(0, 300);
  EXPECT_NE(first.out.find("notice: saved to slot 0"), std::string::npos) << first.out.substr(0, 2000);
  EXPECT_NE(first.out.find("notice: loaded slot 0"), std::string::npos) << first.out.substr(0, 2000);
  EXPECT_EQ(folder_contents(config()), user);
  EXPECT_EQ(folder_contents(temp()), "") << "the run's own states are removed at its end";
  // The same command again gives the same machine: nothing of the first run was kept.
  const PlayRun second = run(kDrawing, 40, keys, false);
  EXPECT_TRUE(same(second.dump, first.dump));
  // The user's speed of 7 was not used: the designed speed, raised by the speed key, was.
  EXPECT_GT(json_number(first.dump, "chip_ticksperframe"), 50);
  // A slot never saved in this run is empty, whatever an earlier run saved.
  const PlayRun load = run(kDrawing, 20, "--keys 5:+F7,6:-F7", false);
  EXPECT_NE(load.out.find("slot 0 is empty"), std::string::npos) << load.out.substr(0, 2000);
  EXPECT_TRUE(same(machine(load.dump), reference(kDrawing, 20)));
  EXPECT_EQ(folder_contents(config()), user);
}

// --states names the folder the slots go to, kept after the run.
TEST_F(PlayTest, NamedStatesFolderKeepsTheSlots) {
  const fs::path states = dir_ / "mystates";
  PlayRun r = run(kDrawing, 12, "--states '" + states.string() + "' --keys 10:+F5,11:-F5", false);
  ASSERT_EQ(r.status, 0) << r.out.substr(0, 300);
  EXPECT_TRUE(fs::is_regular_file(states / (sha1(kDrawing) + ".0.state")));
  r = run(kDrawing, 30, "--states '" + states.string() + "' --keys 20:+F7,21:-F7", false);
  EXPECT_NE(r.out.find("notice: loaded slot 0"), std::string::npos) << r.out.substr(0, 2000);
  EXPECT_TRUE(same(machine(r.dump), reference(kDrawing, 10 + 10)));
  EXPECT_FALSE(fs::exists(config()));
}

TEST_F(PlayTest, RewindStepsBackOneSnapshotAFrameAndRunsOnFromThere) {
  // Which earlier frame the machine is back at after holding the rewind key for n frames.
  auto back_at = [&](int held) {
    const std::string keys = "--keys 30:+0x09" + (held > 0 ? ",3" + std::to_string(held) + ":-0x09" : std::string());
    const PlayRun r = run(kDrawing, 29 + held, keys);
    EXPECT_EQ(r.status, 0) << r.out.substr(0, 300);
    for (int k = 1; k < 30; ++k)
      if (reference(kDrawing, k) == machine(r.dump)) return k;
    return -1;
  };
  const int one = back_at(1), two = back_at(2);
  ASSERT_GT(one, 0);
  ASSERT_GT(two, 0);
  EXPECT_LT(one, 30);
  EXPECT_GE(one, 30 - 10);
  EXPECT_EQ(one - two, 5);  // snapshots every 5 frames: 10 a second
  // Released at frame 32: frames 32 to 50 run on from where the rewind stopped.
  const PlayRun r = run(kDrawing, 50, "--keys 30:+0x09,32:-0x09");
  EXPECT_TRUE(same(machine(r.dump), reference(kDrawing, two + 19)));
}

struct LayoutCase {
  const char *name;
  const char *args;
  std::vector<int> keypad;  // keypad keys held at the end
  bool slower;              // the speed went down
};

class PlayLayoutTest : public PlayTest, public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(PlayLayoutTest, HeldKeysAndSpeedKeysFollowTheLayout) {
  const PlayRun r = run(kIdle, 8, std::string("--no-settings ") + GetParam().args);
  ASSERT_EQ(r.status, 0) << r.out.substr(0, 300);
  EXPECT_EQ(json_keys(r.dump), GetParam().keypad);
  EXPECT_EQ(json_number(r.dump, "chip_ticksperframe") < 50, GetParam().slower);
}

INSTANTIATE_TEST_SUITE_P(
    Play, PlayLayoutTest,
    ::testing::Values(
        LayoutCase{"designed_several", "--keys 1:+UP,1:+SPACE,1:+Q", {2, 5, 0xA}, false},
        LayoutCase{"keypad_several", "--layout keypad --keys 1:+1,1:+Q,1:+V,1:+X", {0, 1, 4, 0xF}, false},
        // Insert switches the layout while the program runs.
        LayoutCase{"switch_to_keypad", "--keys 1:+0x2D,2:-0x2D,3:+Z,3:+1", {1, 0xA}, false},
        LayoutCase{"switch_to_designed", "--layout keypad --keys 1:+0x2D,2:-0x2D,3:+Z,3:+1", {1, 0xF}, false},
        LayoutCase{"designed_a_is_slower", "--keys 1:+A", {}, true},
        LayoutCase{"keypad_a_is_key_7", "--layout keypad --keys 1:+A", {7}, false},
        LayoutCase{"keypad_end_is_slower", "--layout keypad --keys 1:+0x23", {}, true}),
    [](const auto &info) { return std::string(info.param.name); });

// A press no key scan took does not fire later: Z tapped in the designed layout (which reads no
// Z), then the layout switched while the program waits for a key: keypad A (Z in the 4x4 block)
// was never pressed. The same tap after the switch is taken by the wait.
TEST_F(PlayTest, AnOldPressDoesNotFireAfterTheLayoutChanges) {
  const PlayRun old = run(kKeyWaits, 30, "--keys 2+3:+Z,2+6:-Z,12:+0x2D,13:-0x2D", false);
  ASSERT_EQ(old.status, 0) << old.out.substr(0, 300);
  EXPECT_EQ(testrun::json_vreg(old.dump, 1), 0);
  const PlayRun now = run(kKeyWaits, 30, "--keys 12:+0x2D,13:-0x2D,20+3:+Z,20+6:-Z", false);
  EXPECT_EQ(testrun::json_vreg(now.dump, 1), 1);
}

// Hot keys pressed on the selection list (which reads none of them) do not pile up for the
// program chosen there: three taps of the pause key on the list leave it running.
TEST_F(PlayTest, HotKeysTappedOnTheListDoNotFireInTheChosenProgram) {
  fs::create_directories(temp());
  const testrun::RunResult r = testrun::run_tellarix(
      dir_,
      "--headless --frames 40 --no-settings --dump-state '" + (dir_ / "state.json").string() +
          "' --keys 2:+F3,3:-F3,4:+F3,5:-F3,6:+F3,7:-F3,12:+RETURN,13:-RETURN",
      testrun::with(testrun::own_folders(dir_) + "TMPDIR='" + temp().string() + "' ", true));
  ASSERT_EQ(r.status, 0) << r.out.substr(0, 300);
  ASSERT_NE(read_file(dir_ / "state.json").find("\"chip_romsize\":"), std::string::npos) << "no program chosen";
  EXPECT_EQ(r.out.find("notice: paused"), std::string::npos) << r.out.substr(0, 300);
}

struct VariantCase {
  const char *name;
  const char *args;
  const char *notice;
  const char *platform;  // in force afterwards
  long mode;             // chip_emulationmode afterwards
};

class PlayVariantTest : public PlayTest, public ::testing::WithParamInterface<VariantCase> {};

// The variant key switches the designed variants in both layouts; under another platform it
// changes nothing and the notice names the platform in force.
TEST_P(PlayVariantTest, TheVariantKeySwitchesOnlyTheDesignedVariants) {
  const VariantCase &c = GetParam();
  const PlayRun r = run(kIdle, 6, c.args, false);
  ASSERT_EQ(r.status, 0) << r.out.substr(0, 300);
  EXPECT_NE(r.out.find(std::string("notice: ") + c.notice + "\n"), std::string::npos) << r.out.substr(0, 3000);
  EXPECT_NE(r.dump.find(std::string("\"platform\":\"") + c.platform + "\""), std::string::npos)
      << r.dump.substr(r.dump.find("\"platform\""), 40);
  EXPECT_EQ(json_number(r.dump, "chip_emulationmode"), c.mode);
}

INSTANTIATE_TEST_SUITE_P(
    Play, PlayVariantTest,
    ::testing::Values(
        VariantCase{"designed_f11", "--keys 2:+F11,3:-F11", "variant: VIP", "vip", 1},
        VariantCase{"designed_backspace", "--keys 2:+BACKSPACE,3:-BACKSPACE", "variant: VIP", "vip", 1},
        VariantCase{"keypad_f11", "--layout keypad --keys 2:+F11,3:-F11", "variant: VIP", "vip", 1},
        VariantCase{"keypad_back_to_schip", "--variant vip --layout keypad --keys 2:+F11,3:-F11", "variant: SuperChip",
                    "schip", 0},
        VariantCase{"keypad_chip8", "--platform chip8 --layout keypad --keys 2:+F11,3:-F11",
                    "platform chip8: no variant to switch", "chip8", 0},
        VariantCase{"designed_chip8", "--platform chip8 --keys 2:+BACKSPACE,3:-BACKSPACE",
                    "platform chip8: no variant to switch", "chip8", 0},
        VariantCase{"designed_xochip", "--platform xochip --keys 2:+F11,3:-F11", "platform xochip: no variant to switch",
                    "xochip", 0}),
    [](const auto &info) { return std::string(info.param.name); });

struct SettingsCase {
  const char *name;
  const char *args;
  long speed, scheme;
  std::vector<int> keypad;  // with 'Z' held: keypad key A in the keypad layout, nothing designed
};

class PlaySettingsTest : public PlayTest, public ::testing::WithParamInterface<SettingsCase> {};

TEST_P(PlaySettingsTest, FileChoicesAndTheirOverrides) {
  write_settings("[global]\nkeylayout = keypad\ncolorscheme = 3\n\n[program " + sha1(kIdle) + "]\nspeed = 7\n");
  const std::string before = read_file(settings_file());
  const PlayRun r = run(kIdle, 5, std::string("--keys 2:+Z ") + GetParam().args);
  ASSERT_EQ(r.status, 0) << r.out.substr(0, 300);
  EXPECT_EQ(json_number(r.dump, "chip_ticksperframe"), GetParam().speed);
  EXPECT_EQ(json_number(r.dump, "chip_colorscheme"), GetParam().scheme);
  EXPECT_EQ(json_keys(r.dump), GetParam().keypad);
  EXPECT_EQ(read_file(settings_file()), before);  // nothing changed by hand: nothing written
}

INSTANTIATE_TEST_SUITE_P(Play, PlaySettingsTest,
                         ::testing::Values(SettingsCase{"from_file", "", 7, 3, {0xA}},
                                           SettingsCase{"no_settings", "--no-settings", 50, 0, {}},
                                           SettingsCase{"layout_overridden", "--layout designed", 7, 3, {}},
                                           // 1000 instructions a second: 20 a frame, 2 ticks each.
                                           SettingsCase{"speed_overridden", "--speed 1000", 40, 3, {0xA}}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(PlayTest, HotKeyChangesAreKeptForTheNextRun) {
  // Faster for 5 frames, one colour scheme on, the volume down a step and the sound off.
  const std::string keys = "--keys 1:+S,6:-S,7:+C,8:-C,9:+0x22,10:-0x22,11:+0x2E,12:-0x2E";
  PlayRun r = run(kIdle, 15, "--no-settings " + keys);
  EXPECT_FALSE(fs::exists(settings_file()));
  r = run(kIdle, 15, keys);
  ASSERT_EQ(r.status, 0) << r.out.substr(0, 300);
  const long speed = json_number(r.dump, "chip_ticksperframe"), scheme = json_number(r.dump, "chip_colorscheme");
  EXPECT_GT(speed, 50);
  EXPECT_NE(r.out.find("notice: speed " + std::to_string(speed)), std::string::npos);
  EXPECT_NE(r.out.find("notice: volume 90%"), std::string::npos);
  const std::string text = read_file(settings_file());
  EXPECT_NE(text.find("[program " + sha1(kIdle) + "]"), std::string::npos) << text;
  EXPECT_NE(text.find("speed = " + std::to_string(speed)), std::string::npos) << text;
  EXPECT_NE(text.find("colorscheme = " + std::to_string(scheme)), std::string::npos) << text;
  EXPECT_NE(text.find("volume = 90"), std::string::npos) << text;
  EXPECT_NE(text.find("mute = yes"), std::string::npos) << text;
  // The next run starts where this one stopped.
  r = run(kIdle, 3);
  EXPECT_EQ(json_number(r.dump, "chip_ticksperframe"), speed);
  EXPECT_EQ(json_number(r.dump, "chip_colorscheme"), scheme);
}

// The flag registers a program keeps with FX75 come back at its next run: V0 = flag 0 + 1, kept.
TEST_F(PlayTest, FlagRegistersAreKeptFromRunToRun) {
  const std::initializer_list<uint16_t> counter = {0xF185, 0x7001, 0xF175, 0x1206};
  write_settings("[program " + sha1(counter) + "]\nquirks = flags=on\n");
  std::string vregs;
  for (long expected : {1, 2, 3}) {
    const PlayRun r = run(counter, 3);
    ASSERT_EQ(r.status, 0) << r.out.substr(0, 300);
    const size_t at = r.dump.find("\"chip_vreg\":[");
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(std::stol(r.dump.substr(at + 13)), expected);
  }
  EXPECT_NE(read_file(settings_file()).find("flags = 3 0 0"), std::string::npos) << read_file(settings_file());
}

struct PlatformCase {
  const char *name;
  const char *args;
  const char *platform;  // as the dump names it
};

class PlayPlatformTest : public PlayTest, public ::testing::WithParamInterface<PlatformCase> {};

TEST_P(PlayPlatformTest, AProgramsPlatformComesFromTheSettingsUnlessTheCommandLineNamesOne) {
  write_settings("[program " + sha1(kIdle) + "]\nplatform = chip48\n");
  const PlayRun r = run(kIdle, 3, GetParam().args);
  ASSERT_EQ(r.status, 0) << r.out.substr(0, 300);
  EXPECT_NE(r.dump.find(std::string("\"platform\":\"") + GetParam().platform + "\""), std::string::npos)
      << r.dump.substr(r.dump.find("\"platform\""), 40);
}

INSTANTIATE_TEST_SUITE_P(Play, PlayPlatformTest,
                         ::testing::Values(PlatformCase{"from_settings", "", "chip48"},
                                           PlatformCase{"command_line", "--platform modern", "modern"},
                                           PlatformCase{"no_settings", "--no-settings", "schip"}),
                         [](const auto &info) { return std::string(info.param.name); });

struct InfoCase {
  const char *name;
  const char *settings;  // the program's section
  const char *args;
  const char *platform;  // chosen for the run and named by --info
  long ticks;            // 0: the designed speed
};

class PlayInfoTest : public PlayTest, public ::testing::WithParamInterface<InfoCase> {};

// --info names the profile the run gets, from the same choice: the settings' platform, switches
// and speed for the program count for both, the command line over them.
TEST_P(PlayInfoTest, InfoNamesTheProfileTheRunUses) {
  const InfoCase &c = GetParam();
  write_settings("[program " + sha1(kIdle) + "]\n" + c.settings);
  const PlayRun r = run(kIdle, 3, c.args);
  ASSERT_EQ(r.status, 0) << r.out.substr(0, 300);
  EXPECT_NE(r.dump.find(std::string("\"platform\":\"") + c.platform + "\""), std::string::npos)
      << r.dump.substr(r.dump.find("\"platform\""), 40);
  const long ticks = json_number(r.dump, "chip_ticksperframe");
  if (c.ticks > 0) {
    EXPECT_EQ(ticks, c.ticks);
  }
  const testrun::RunResult described = testrun::run_tellarix(
      dir_, "--info --settings '" + settings_file().string() + "' " + c.args + " '" + (dir_ / "prog.ch8").string() + "'",
      testrun::with("XDG_CONFIG_HOME='" + config().string() + "' ", true));
  ASSERT_EQ(described.status, 0) << described.out;
  const std::string &info = described.out;
  EXPECT_NE(info.find(std::string("profile: ") + c.platform + " "), std::string::npos) << info;
  const std::string speed = c.ticks > 0 ? "speed: " + std::to_string(ticks) + " ticks per frame" : "speed: designed";
  EXPECT_NE(info.find(speed), std::string::npos) << info;
}

INSTANTIATE_TEST_SUITE_P(
    Play, PlayInfoTest,
    ::testing::Values(InfoCase{"settings_platform", "platform = chip48\n", "", "chip48", 72},
                      InfoCase{"settings_speed_and_switches", "platform = xochip\nquirks = wrap=off\nspeed = 300\n", "",
                               "xochip", 300},
                      InfoCase{"command_line_wins", "platform = chip48\nspeed = 300\n", "--platform modern --speed 2500",
                               "modern", 100},
                      InfoCase{"unknown_platform_ignored", "platform = nosuch\n", "", "schip", 0}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(PlayTest, ReplayOfARecordingGivesTheSameMachine) {
  const std::string rec = (dir_ / "session.keys").string();
  const PlayRun recorded = run(kKeyTests, 60, "--keys 3:+5,10:-5,12:+6,20:-6,25:+W,26:+SPACE,30:-W,31:-SPACE --record '" + rec + "'");
  ASSERT_EQ(recorded.status, 0) << recorded.out.substr(0, 300);
  EXPECT_NE(read_file(rec).find("3:+5"), std::string::npos) << read_file(rec);
  const PlayRun replayed = run(kKeyTests, 60, "--replay '" + rec + "'");
  ASSERT_EQ(replayed.status, 0) << replayed.out.substr(0, 300);
  EXPECT_TRUE(same(replayed.dump, recorded.dump));
  // The keys mattered: without them the machine ends elsewhere.
  EXPECT_FALSE(same(machine(recorded.dump), reference(kKeyTests, 60)));
}

struct SessionCase {
  const char *name;
  std::initializer_list<uint16_t> program;
  int frames;        // the session's frame limit; 0: it ends by itself
  const char *keys;  // what the person did
};

class PlaySessionTest : public PlayTest, public ::testing::WithParamInterface<SessionCase> {};

// A replay ends where the session ended, by itself (no frame limit), with the session's status
// and machine; cut short at any frame it has the machine the session had at that frame.
TEST_P(PlaySessionTest, ReplayEndsWhereTheSessionEndedWithTheSameMachine) {
  const SessionCase &c = GetParam();
  const std::string rec = (dir_ / "session.keys").string();
  const PlayRun session = run(c.program, c.frames, std::string("--keys ") + c.keys + " --record '" + rec + "'");
  ASSERT_EQ(session.status, 0) << session.out.substr(0, 300);
  const std::string recording = read_file(rec);
  EXPECT_NE(recording.find(":END\n"), std::string::npos) << recording;
  const PlayRun replay = run(c.program, 0, "--replay '" + rec + "'");
  ASSERT_EQ(replay.status, 0) << replay.out.substr(0, 300);
  EXPECT_TRUE(same(replay.dump, session.dump));
  for (int k : {3, 8, 13, 25}) {
    if (k >= json_number(session.dump, "frames")) break;
    const PlayRun part = run(c.program, k, std::string("--keys ") + c.keys);
    const PlayRun cut = run(c.program, k, "--replay '" + rec + "'");
    EXPECT_TRUE(same(cut.dump, part.dump)) << "at frame " << k;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Play, PlaySessionTest,
    ::testing::Values(
        // Left with Escape while the machine waits for a key: the release comes in the wait for it.
        SessionCase{"escape_in_a_key_wait", kKeyWaits, 0, "4:+5,6:-5,9:+7,12:-7,14:+ESCAPE,20:-ESCAPE"},
        SessionCase{"escape_while_running", kKeyTests, 0, "3:+5,10:-5,15:+ESCAPE,16:-ESCAPE"},
        SessionCase{"frame_limit", kKeyTests, 40, "3:+5,10:-5,12:+6,20:-6"},
        // Controller buttons (A plays keypad 5, right plays 6) are part of the session.
        SessionCase{"controller_buttons", kKeyTests, 30, "2:+PAD1.A,9:-PAD1.A,11:+PAD1.RIGHT,21:-PAD1.RIGHT"}),
    [](const auto &info) { return std::string(info.param.name); });

// The buttons reached the machine: without them it counts differently.
TEST_F(PlayTest, ControllerButtonsInAKeyScriptPlayTheirKeypadKeys) {
  const PlayRun pressed = run(kKeyTests, 12, "--keys 2:+PAD1.A,9:-PAD1.A");
  ASSERT_EQ(pressed.status, 0) << pressed.out.substr(0, 300);
  const PlayRun space = run(kKeyTests, 12, "--keys 2:+SPACE,9:-SPACE");
  EXPECT_GT(testrun::json_vreg(pressed.dump, 1), 0);
  EXPECT_EQ(machine(pressed.dump), machine(space.dump));  // A plays keypad 5 as Space does
}

// A frame the window began late runs the longer frame in the replay too: the recording's late
// frames decide the machine's course.
TEST_F(PlayTest, LateFramesOfARecordingAreReplayed) {
  const fs::path rec = dir_ / "late.keys";
  std::ofstream(rec) << "# a window session\n5:~13\n9+3:~40\n20:END\n";
  const PlayRun late = run(kDrawing, 0, "--replay '" + rec.string() + "'");
  ASSERT_EQ(late.status, 0) << late.out.substr(0, 300);
  std::ofstream(rec) << "20:END\n";
  const PlayRun plain = run(kDrawing, 0, "--replay '" + rec.string() + "'");
  ASSERT_EQ(plain.status, 0) << plain.out.substr(0, 300);
  EXPECT_FALSE(same(machine(late.dump), machine(plain.dump)));
  EXPECT_TRUE(same(machine(plain.dump), reference(kDrawing, 20)));
  // Twice the same: the lateness comes from the file, not from the machine it runs on.
  const PlayRun again = run(kDrawing, 0, "--replay '" + rec.string() + "'");
  EXPECT_TRUE(same(again.dump, plain.dump));
}

struct WaitCase {
  const char *name;
  const char *keys;
  const char *notice;  // what the control says
};

class PlayKeyWaitTest : public PlayTest, public ::testing::WithParamInterface<WaitCase> {};

// Every play control acts while the program waits for a key, as it does while it runs.
TEST_P(PlayKeyWaitTest, PlayControlsActWhileTheProgramWaitsForAKey) {
  const PlayRun r = run(kKeyWaits, 30, std::string("--keys ") + GetParam().keys, false);
  ASSERT_EQ(r.status, 0) << r.out.substr(0, 300);
  EXPECT_NE(r.out.find(std::string("notice: ") + GetParam().notice), std::string::npos) << r.out.substr(0, 3000);
  EXPECT_EQ(testrun::json_vreg(r.dump, 1), 0) << "no keypad key was pressed";
}

INSTANTIATE_TEST_SUITE_P(
    Play, PlayKeyWaitTest,
    ::testing::Values(WaitCase{"pause", "10:+F3,11:-F3", "paused"}, WaitCase{"reset", "10:+F4,11:-F4", "reset"},
                      WaitCase{"save", "10:+F5,11:-F5", "saved to slot 0"},
                      WaitCase{"slot", "10:+F6,11:-F6", "state slot 1"},
                      WaitCase{"load", "10:+F7,11:-F7", "slot 0 is empty"},
                      WaitCase{"screenshot", "10:+F8,11:-F8", "screenshot prog-001.png"},
                      WaitCase{"help", "10:+F9,11:-F9", "keys"},
                      WaitCase{"rewind", "10:+0x09,12:-0x09", "rewind"},
                      WaitCase{"mute", "10:+0x2E,11:-0x2E", "sound off"},
                      WaitCase{"volume", "10:+0x22,11:-0x22", "volume 90%"},
                      WaitCase{"layout", "10:+0x2D,11:-0x2D", "keys: keypad 4x4"}),
    [](const auto &info) { return std::string(info.param.name); });

// Saved and loaded while the program waits: the count of keys is back to what it was at the save.
TEST_F(PlayTest, AStateSavedInAKeyWaitLoadsBackThere) {
  const PlayRun r = run(kKeyWaits, 20, "--keys 3:+5,4:-5,6:+F5,7:-F5,9:+5,10:-5,12:+F7,13:-F7", false);
  ASSERT_EQ(r.status, 0) << r.out.substr(0, 300);
  EXPECT_NE(r.out.find("notice: loaded slot 0"), std::string::npos) << r.out.substr(0, 3000);
  EXPECT_EQ(testrun::json_vreg(r.dump, 1), 1);
  const PlayRun unloaded = run(kKeyWaits, 20, "--keys 3:+5,4:-5,6:+F5,7:-F5,9:+5,10:-5", false);
  EXPECT_EQ(testrun::json_vreg(unloaded.dump, 1), 2);
}

TEST_F(PlayTest, ScreenshotsGoToThePicturesFolderUnderNewNames) {
  const PlayRun r = run(kDrawing, 12, "--keys 5:+F8,6:-F8,8:+F8,9:-F8");
  ASSERT_EQ(r.status, 0) << r.out.substr(0, 300);
  for (const char *name : {"prog-001.png", "prog-002.png"}) {
    const std::string png = read_file(pictures() / name);
    ASSERT_GT(png.size(), 8u) << name;
    EXPECT_EQ(png.substr(1, 3), "PNG") << name;
    // The notice says where it went.
    EXPECT_NE(r.out.find(std::string("notice: screenshot ") + name + " in " + pictures().string() + "\n"),
              std::string::npos)
        << r.out.substr(0, 600);
  }
  // No pictures folder at all: the settings folder takes the shots, and the notice names it.
  const fs::path home = dir_ / "home";
  fs::create_directories(home);
  const testrun::RunResult plain = testrun::run_tellarix(
      dir_, "--headless --frames 12 --keys 5:+F8,6:-F8 '" + (dir_ / "prog.ch8").string() + "'",
      testrun::with("env -u XDG_PICTURES_DIR HOME='" + home.string() + "' XDG_CONFIG_HOME='" + config().string() + "' ", true));
  ASSERT_EQ(plain.status, 0) << plain.out;
  const fs::path folder = config() / "tellarix";
  EXPECT_TRUE(fs::exists(folder / "prog-001.png"));
  EXPECT_NE(plain.out.find("notice: screenshot prog-001.png in " + folder.string() + "\n"), std::string::npos)
      << plain.out.substr(0, 600);
}

struct HelpCase {
  const char *name;
  const char *args;
  const char *line;
};

class PlayHelpTest : public PlayTest, public ::testing::WithParamInterface<HelpCase> {};

// The program asks about keypad keys 5 and 6: the line names the host keys that play them.
TEST_P(PlayHelpTest, HelpLineNamesTheKeysTheProgramUses) {
  const PlayRun r = run(kKeyTests, 12, std::string("--no-settings --keys 10:+F9,11:-F9 ") + GetParam().args);
  ASSERT_EQ(r.status, 0) << r.out.substr(0, 300);
  EXPECT_NE(r.out.find(std::string("notice: ") + GetParam().line), std::string::npos) << r.out.substr(0, 2000);
}

INSTANTIATE_TEST_SUITE_P(Play, PlayHelpTest,
                         ::testing::Values(HelpCase{"designed", "", "keys 5=SPACE 6=RIGHT"},
                                           HelpCase{"keypad", "--layout keypad", "keys 5=W 6=E"}),
                         [](const auto &info) { return std::string(info.param.name); });

// A program the database knows: the line follows its key hints ("up=5,down=8" names keypad keys).
TEST_F(PlayTest, HelpLineOfAKnownProgramFollowsTheDatabaseHints) {
  const fs::path roms(TELLARIX_ROMS_DIR);
  if (!fs::is_directory(roms)) GTEST_SKIP() << "test programs not available";
  fs::path known;
  const ProgramDbEntry *entry = nullptr;
  for (const auto &f : fs::recursive_directory_iterator(roms)) {
    if (!f.is_regular_file() || f.path().extension() != ".ch8") continue;
    const std::string bytes = read_file(f.path());
    uint8_t digest[20];
    programdb_sha1(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size(), digest);
    entry = programdb_find(digest);
    if (entry && entry->keys[0] != '\0') {
      known = f.path();
      break;
    }
  }
  if (known.empty()) GTEST_SKIP() << "no test program with key hints";
  // In the 4x4 layout keypad key k is played by the block's key for k.
  const char *block = "X123QWEASDZC4RFV";
  std::string expected, hints = entry->keys;
  for (size_t at = 0; at < hints.size();) {
    size_t comma = hints.find(',', at);
    if (comma == std::string::npos) comma = hints.size();
    const std::string item = hints.substr(at, comma - at);
    const size_t eq = item.find('=');
    const int key = std::stoi(item.substr(eq + 1), nullptr, 16);
    expected += (expected.empty() ? "" : "  ") + item.substr(0, eq) + ":" + block[key];
    at = comma + 1;
  }
  const testrun::RunResult r = testrun::run_tellarix(
      dir_, "--headless --frames 6 --layout keypad --keys 3:+F9 '" + known.string() + "'",
      testrun::with("XDG_CONFIG_HOME='" + config().string() + "' ", true));
  ASSERT_EQ(r.status, 0) << r.out.substr(0, 300);
  EXPECT_NE(r.out.find("notice: keys " + expected + "\n"), std::string::npos) << known << " " << expected;
}


// A program the database knows starts in the keypad layout: its S is a keypad key (8 in knight,
// "down"), not the designed layout's speed key, so holding it changes no speed and none is kept.
// An unknown program keeps the designed layout, where S is the speed key.
TEST_F(PlayTest, AKnownProgramStartsInTheKeypadLayout) {
  const fs::path knight = fs::path(TELLARIX_ROMS_DIR) / "archive" / "knight.ch8";
  if (!fs::exists(knight)) GTEST_SKIP() << "test programs not available";
  struct Case {
    const char *what;
    std::string program;
    bool speedkept;
  } cases[] = {{"known", knight.string(), false}, {"unknown", program(kKeyTests), true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path dump = dir_ / "state.json";
    auto speed_after = [&](const std::string &keys) {
      fs::remove_all(config());
      const testrun::RunResult r = testrun::run_tellarix(
          dir_,
          "--headless --frames 40 " + keys + " --settings '" + settings_file().string() + "' --dump-state '" +
              dump.string() + "' '" + c.program + "'",
          testrun::with("XDG_CONFIG_HOME='" + config().string() + "' ", true));
      EXPECT_EQ(r.status, 0) << r.out.substr(0, 300);
      return json_number(read_file(dump), "chip_ticksperframe");
    };
    const long untouched = speed_after("");
    const long held = speed_after("--keys 5:+S,30:-S");
    EXPECT_EQ(held != untouched, c.speedkept) << untouched << " " << held;
    const std::string text = read_file(settings_file());
    EXPECT_EQ(text.find("speed =") != std::string::npos, c.speedkept) << text;
    // Nobody chose a layout: none is written for every program.
    EXPECT_EQ(text.find("keylayout"), std::string::npos) << text;
  }
}

}  // namespace
