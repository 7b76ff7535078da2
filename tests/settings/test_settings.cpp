// The settings file: where it lives, what survives a save and a load, how bad entries and files
// that are not settings at all are reported and kept, and the atomic write.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "settings/settings.h"
#include "settings/settings_io.h"

namespace fs = std::filesystem;

namespace {

// The first key is a lower-case 40-hex-digit SHA-1 and the second is upper-case; the save/load
// test shows the upper-case form reaches the same program as its lower-case spelling.
const std::string kShaA = "0123456789abcdef0123456789abcdef01234567";
const std::string kShaB = "FEDCBA9876543210FEDCBA9876543210FEDCBA98";

// Reads the whole file as bytes, with no newline translation; a missing file gives an empty
// string.
std::string read_text(const fs::path &p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Creates the parent folders first, so a path nested in folders that do not exist yet can still be
// written.
void write_text(const fs::path &p, const std::string &text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// Sets or clears an environment variable for the life of the object.
class ScopedEnv {
 public:
  // Remembers the current value before changing it; a null value unsets the variable instead of
  // setting it.
  ScopedEnv(const char *name, const char *value) : name_(name) {
    if (const char *old = std::getenv(name)) old_ = old;
    if (value) setenv(name, value, 1);
    else unsetenv(name);
  }
  // Puts back the remembered value, or unsets the variable if it had none, so one loop case cannot
  // leak its environment into the next.
  ~ScopedEnv() {
    if (old_) setenv(name_, old_->c_str(), 1);
    else unsetenv(name_);
  }
 private:
  const char *name_;
  // An empty optional means the variable was unset when the object was made.
  std::optional<std::string> old_;
};

class SettingsTest : public ::testing::Test {
 protected:
  // Settings are global state, so they are reset here; the folder name joins the process id and
  // the test name, so separate runs and tests never share a folder, and remove_all clears anything
  // left from an earlier run.
  void SetUp() override {
    settings_reset();
    dir_ = fs::temp_directory_path() /
           ("tellarix-settings-" + std::to_string(getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  // Resetting again keeps this test's path and choices from reaching the next test.
  void TearDown() override {
    settings_reset();
    fs::remove_all(dir_);
  }
  // Loads text as the settings file and returns what was printed.
  std::string load_text(const std::string &text, int *result = nullptr) {
    // Writes text as the settings file, then loads it while capturing standard output; the
    // loader's return value goes to result only when a pointer is given.
    write_text(file(), text);
    ::testing::internal::CaptureStdout();
    const int r = settings_load(file().c_str());
    if (result) *result = r;
    return ::testing::internal::GetCapturedStdout();
  }
  fs::path file() const { return dir_ / "settings.ini"; }
  fs::path dir_;
};

// An absolute XDG_CONFIG_HOME wins; a relative, empty or unset one falls back to HOME/.config;
// with neither set, both the folder and the default path are empty.
TEST_F(SettingsTest, FolderComesFromXdgConfigHomeThenHome) {
  struct Case {
    const char *xdg, *home, *expected;
  } cases[] = {
      {"/cfg", "/home/u", "/cfg/tellarix"},
      {"relative/cfg", "/home/u", "/home/u/.config/tellarix"},  // relative values are ignored
      {"", "/home/u", "/home/u/.config/tellarix"},
      {nullptr, "/home/u", "/home/u/.config/tellarix"},
      {nullptr, nullptr, ""},
  };
  for (const Case &c : cases) {
    ScopedEnv xdg("XDG_CONFIG_HOME", c.xdg);
    ScopedEnv home("HOME", c.home);
    EXPECT_EQ(settings_folder(), c.expected) << (c.xdg ? c.xdg : "(unset)");
    const std::string path = settings_defaultpath();
    // *c.expected is false only for the empty expected folder, and in that case the default path
    // must be empty too.
    EXPECT_EQ(path, *c.expected ? std::string(c.expected) + "/settings.ini" : "");
  }
}

// The path sits two folders deep in folders that do not exist, so the save must create them.
TEST_F(SettingsTest, EveryChoiceSurvivesSaveAndLoadAndTheFolderIsCreated) {
  const fs::path nested = dir_ / "a" / "b" / "settings.ini";
  settings.path = nested.string();
  ASSERT_TRUE(settings_setkeylayout("keypad"));
  ASSERT_TRUE(settings_setscale(3));
  ASSERT_TRUE(settings_setfullscreen(1));
  ASSERT_TRUE(settings_setvolume(35));
  ASSERT_TRUE(settings_setmute(1));
  ASSERT_TRUE(settings_setcolorscheme(4));
  ASSERT_TRUE(settings_setkeymap(0xA, 'Z'));
  ASSERT_TRUE(settings_setkeymap(5, 0x20));
  ASSERT_TRUE(settings_setlastfolder("/home/me/chip8 games"));
  ASSERT_TRUE(settings_setlastprogram("/home/me/chip8 games/pong [v2].ch8"));
  // The flags include the byte extremes 0 and 255, so any narrowing or sign mistake would show up
  // when the values are read back.
  const uint8_t flags[16] = {1, 2, 3, 255, 0, 0, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  ASSERT_TRUE(settings_setprogramname(kShaA, "Space Invaders [Ext]"));
  ASSERT_TRUE(settings_setprogramspeed(kShaA, 30));
  ASSERT_TRUE(settings_setprogramplatform(kShaA, "schip"));
  ASSERT_TRUE(settings_setprogramquirks(kShaA, "shift=vx, jump=vx"));
  ASSERT_TRUE(settings_setprogramcolorscheme(kShaA, 2));
  ASSERT_TRUE(settings_setprogramkeylayout(kShaA, "designed"));
  ASSERT_TRUE(settings_setprogramkeymap(kShaA, 0xF, 0x7A));  // F11
  ASSERT_TRUE(settings_setprogramflags(kShaA, flags));
  // Stored under the upper-case key and read back under the lower-case one, which shows program
  // keys are matched without regard to case.
  ASSERT_TRUE(settings_setprogramspeed(kShaB, 1000));  // upper-case hex names the same program
  ASSERT_TRUE(settings_save());

  // Resetting before the load means every value checked below can only have come from the file.
  settings_reset();
  ::testing::internal::CaptureStdout();
  ASSERT_EQ(settings_load(nested.c_str()), 1);
  // A file written by the program itself must load with nothing printed.
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(settings.badentries, 0);
  EXPECT_EQ(settings_keylayout(), "keypad");
  EXPECT_EQ(settings_scale(), 3);
  EXPECT_EQ(settings_fullscreen(), 1);
  EXPECT_EQ(settings_volume(), 35);
  EXPECT_EQ(settings_mute(), 1);
  EXPECT_EQ(settings_colorscheme(), 4);
  EXPECT_EQ(settings_keymap(0xA), static_cast<uint32_t>('Z'));
  EXPECT_EQ(settings_keymap(5), 0x20u);
  // A key that was never mapped reads as 0.
  EXPECT_EQ(settings_keymap(1), 0u);
  EXPECT_EQ(settings_lastfolder(), "/home/me/chip8 games");
  EXPECT_EQ(settings_lastprogram(), "/home/me/chip8 games/pong [v2].ch8");
  ASSERT_NE(settings_findprogram(kShaA), nullptr);
  EXPECT_EQ(settings_findprogram(kShaA)->name, "Space Invaders [Ext]");
  EXPECT_EQ(settings_programspeed(kShaA), 30);
  EXPECT_EQ(settings_programplatform(kShaA), "schip");
  EXPECT_EQ(settings_programquirks(kShaA), "shift=vx, jump=vx");
  EXPECT_EQ(settings_programcolorscheme(kShaA), 2);
  EXPECT_EQ(settings_programkeylayout(kShaA), "designed");
  EXPECT_EQ(settings_programkeymap(kShaA, 0xF), 0x7Au);
  uint8_t back[16] = {};
  ASSERT_TRUE(settings_programflags(kShaA, back));
  EXPECT_EQ(0, std::memcmp(back, flags, 16));
  EXPECT_EQ(settings_programspeed("fedcba9876543210fedcba9876543210fedcba98"), 1000);
  // A program with nothing chosen reports "not chosen" everywhere.
  EXPECT_FALSE(settings_programflags(kShaB, back));
  EXPECT_EQ(settings_programcolorscheme(kShaB), -1);
  EXPECT_EQ(settings_programplatform(kShaB), "");
  // Saving what was loaded gives the same text again.
  const std::string first = read_text(nested);
  ASSERT_TRUE(settings_save());
  EXPECT_EQ(read_text(nested), first);
}

// The file is written in one fixed order whatever order it was read in: every entry a section
// can hold, unknown entries after them, unknown sections at the end.
TEST_F(SettingsTest, EveryEntryIsWrittenInItsPlaceByteForByte) {
  // Entries come in reverse of the written order, and the text includes an unknown entry
  // ("future") and an unknown section; both must survive.
  const std::string shuffled =
      "[program 0123456789abcdef0123456789abcdef01234567]\n"
      "flags = 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16\n"
      "key.f = f11\n"
      "pixels = square\n"
      "future = kept\n"
      "keylayout = keypad\n"
      "colorscheme = 3\n"
      "quirks = shift=on\n"
      "platform = chip8\n"
      "speed = 45\n"
      "name = Pong\n"
      "[global]\n"
      "key.0 = 0x26\n"
      "lastprogram = /p/pong.ch8\n"
      "lastfolder = /p\n"
      "colorscheme = 2\n"
      "mute = on\n"
      "volume = 40\n"
      "fullscreen = 1\n"
      "scale = 2\n"
      "pixels = designed\n"
      "keylayout = designed\n"
      "[elsewhere]\n"
      "x = y\n";
  // Values are written in canonical spelling: mute "on" and fullscreen "1" become "yes", key code
  // 0x26 becomes UP, and "key.f = f11" becomes "key.F = F11"; a blank line separates sections, and
  // the file opens with a header comment.
  const std::string written =
      "# Tellarix settings: \"name = value\" lines, edit freely while tellarix is not running.\n"
      "[global]\n"
      "keylayout = designed\n"
      "pixels = designed\n"
      "scale = 2\n"
      "fullscreen = yes\n"
      "volume = 40\n"
      "mute = yes\n"
      "colorscheme = 2\n"
      "lastfolder = /p\n"
      "lastprogram = /p/pong.ch8\n"
      "key.0 = UP\n"
      "\n"
      "[program 0123456789abcdef0123456789abcdef01234567]\n"
      "name = Pong\n"
      "speed = 45\n"
      "platform = chip8\n"
      "quirks = shift=on\n"
      "colorscheme = 3\n"
      "keylayout = keypad\n"
      "pixels = square\n"
      "key.F = F11\n"
      "flags = 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16\n"
      "future = kept\n"
      "\n"
      "[elsewhere]\n"
      "x = y\n";
  load_text(shuffled);
  EXPECT_EQ(settings_format(), written);
  // Defaults are written as the defaults they are; what is not chosen is left out.
  settings_reset();
  // Only the settings that have defaults (scale, fullscreen, volume, mute, colour scheme) are
  // written after a reset; key layout and pixels are left out because nothing was chosen.
  EXPECT_EQ(settings_format(),
            "# Tellarix settings: \"name = value\" lines, edit freely while tellarix is not running.\n"
            "[global]\nscale = 1\nfullscreen = no\nvolume = 100\nmute = no\ncolorscheme = 0\n");
}

TEST_F(SettingsTest, ABadEntryCostsOneLineNamingFileAndLineAndTheRestIsUsed) {
  struct Case {
    const char *line;
    const char *why;  // part of the message
  } cases[] = {
      {"scale = 0", "scale must be"},
      {"scale = 3x", "scale must be"},
      {"volume = 101", "volume must be"},
      {"mute = maybe", "mute must be yes or no"},
      {"colorscheme = 99", "colour scheme"},
      {"keylayout = qwerty", "key layout"},
      {"lastprogram = ", "lastprogram must be"},
      {"key.5 = NOSUCHKEY", "not a key name"},
      {"key.G = A", "unknown setting 'key.g'"},
      {"speed = fast", "unknown setting 'speed'"},  // per-program only
      {"just words", "not a \"name = value\" line"},
      {"[program 1234]", "unknown section"},
      {"[global", "not a section header"},
  };
  for (const Case &c : cases) {
    // The bad line is line 4, between good ones, in [global]; entries after it still count.
    const std::string text = "# mine\n[global]\nscale = 2\n" + std::string(c.line) + "\nvolume = 40\n";
    int result = 0;
    const std::string out = load_text(text, &result);
    SCOPED_TRACE(c.line);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(settings.badentries, 1);
    EXPECT_EQ(out, "settings file '" + file().string() + "' line 4: " + out.substr(out.find(": ") + 2));
    EXPECT_NE(out.find(c.why), std::string::npos) << out;
    // Exactly one printed line per bad entry.
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1);
    EXPECT_EQ(settings_scale(), 2);
    // A bad section header swallows the entries under it, which are kept rather than used.
    if (c.line[0] != '[') {
      EXPECT_EQ(settings_volume(), 40);
    }
    // The bad line is written back as it was, with the comment, and is reported again next time.
    EXPECT_NE(settings_format().find(std::string(c.line) + "\n"), std::string::npos);
    EXPECT_NE(settings_format().find("# mine\n"), std::string::npos);
  }
}

TEST_F(SettingsTest, ProgramEntriesAreCheckedByTheirOwnRules) {
  const std::string text = "[program " + kShaA + "]\n"
                           "speed = 0\n"
                           "platform = Super Chip\n"
                           "flags = 1 2 3\n"
                           "flags = 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 256\n"
                           "scale = 2\n"
                           "speed = 12\n"
                           "flags = 9,8,7,6,5,4,3,2,1,0,1,2,3,4,5,6\n";
  const std::string out = load_text(text);
  // With five bad lines, five entries are counted, and each message names its own line.
  EXPECT_EQ(settings.badentries, 5) << out;
  for (int line : {2, 3, 4, 5, 6})
    EXPECT_NE(out.find("line " + std::to_string(line) + ":"), std::string::npos) << out;
  EXPECT_EQ(settings_programspeed(kShaA), 12);
  EXPECT_EQ(settings_programplatform(kShaA), "");
  uint8_t flags[16];
  ASSERT_TRUE(settings_programflags(kShaA, flags));
  // Commas work as separators, and the last valid flags line gives 9 first and 6 last.
  EXPECT_EQ(flags[0], 9);
  EXPECT_EQ(flags[15], 6);
  EXPECT_EQ(settings_scale(), 1);  // a global choice inside a program section is not taken
}

TEST_F(SettingsTest, AFileThatIsNotSettingsIsNeverWrittenOver) {
  // A std::string built with an explicit length of 16 keeps the embedded zero bytes, which a plain
  // C string would cut off.
  const std::string cases[] = {
      std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16),  // binary
      "this is a letter\nnot a settings file\n",          // no line of it is settings
  };
  for (const std::string &text : cases) {
    int result = -1;
    const std::string out = load_text(text, &result);
    // A file that is not settings loads as 0, sets protect, and prints one line naming the file,
    // while the defaults stay in use.
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(settings.protect);
    EXPECT_NE(out.find("'" + file().string() + "'"), std::string::npos) << out;
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
    EXPECT_EQ(settings_scale(), 1);  // defaults in use
    ASSERT_TRUE(settings_setscale(4));
    ::testing::internal::CaptureStdout();
    // With protect set, saving refuses, says the file is "not written over", and the file keeps
    // its exact bytes.
    EXPECT_EQ(settings_save(), 0);
    EXPECT_NE(::testing::internal::GetCapturedStdout().find("not written over"), std::string::npos);
    EXPECT_EQ(read_text(file()), text);
  }
  // A folder where the file should be cannot be read either, and is left alone.
  fs::remove(file());
  // A folder in the file's place cannot be read; load returns 0 and also sets protect.
  fs::create_directories(file());
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(settings_load(file().c_str()), 0);
  EXPECT_NE(::testing::internal::GetCapturedStdout().find("cannot be read"), std::string::npos);
  EXPECT_TRUE(settings.protect);
}

// A file that cannot be written says so once, not at every later attempt (each program left,
// the end of the run); after a write that worked a new failure is told again.
TEST_F(SettingsTest, AFailedWriteIsReportedOnce) {
  // Loading a missing file succeeds and sets settings.path, which is kept as good below.
  ASSERT_EQ(settings_load(file().c_str()), 1);
  std::ofstream(dir_ / "blocker") << "a file where a folder should be";
  // A path inside a regular file can never be created, so every save to it fails.
  const std::string bad = (dir_ / "blocker" / "settings.ini").string();
  const std::string good = settings.path;
  settings.path = bad;
  ::testing::internal::CaptureStdout();
  // Three failing saves in a row print only one line.
  for (int i = 0; i < 3; ++i) {
    settings_setvolume(10 * i);
    EXPECT_EQ(settings_save(), 0);
  }
  std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
  EXPECT_NE(out.find("not written"), std::string::npos) << out;
  settings.path = good;
  // A save that succeeds clears the remembered failure, so the next failure prints its line again.
  EXPECT_EQ(settings_save(), 1);
  settings.path = bad;
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(settings_save(), 0);
  out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
}

// A missing file means defaults, nothing printed, and no protect.
TEST_F(SettingsTest, AMissingFileMeansDefaultsAndIsCreatedOnSave) {
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(settings_load(file().c_str()), 1);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_FALSE(settings.protect);
  EXPECT_EQ(settings_keylayout(), "designed");
  EXPECT_FALSE(settings_keylayoutchosen());
  ASSERT_TRUE(settings_save());
  // A default is no choice: known programs go on starting in the keypad layout.
  EXPECT_EQ(read_text(file()).find("keylayout"), std::string::npos);
  EXPECT_EQ(read_text(file()).find("pixels"), std::string::npos);
  ASSERT_TRUE(settings_setkeylayout("designed"));
  ASSERT_TRUE(settings_save());
  EXPECT_NE(read_text(file()).find("keylayout = designed\n"), std::string::npos);
  settings_reset();
  ASSERT_EQ(settings_load(file().c_str()), 1);
  // Once designed is chosen explicitly, saved and reloaded, it counts as chosen.
  EXPECT_TRUE(settings_keylayoutchosen());
}

// The pixel shape, global and per program: read, checked like the setters, written back.
TEST_F(SettingsTest, PixelShapeIsReadCheckedAndWrittenBack) {
  struct Case {
    const char *line;
    std::string global, own;
    int bad;
  };
  const Case cases[] = {
      {"pixels = square", "square", "", 0},
      {"pixels = designed", "designed", "", 0},
      {"pixels = round", "", "", 1},
      {"pixels =", "", "", 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.line);
    settings_reset();
    const std::string text = std::string("[global]\n") + c.line + "\n\n[program " + kShaA + "]\npixels = designed\n";
    ::testing::internal::CaptureStdout();
    // settings_parse takes a name used in messages plus the raw bytes and their length, and reads
    // no file.
    settings_parse("test", reinterpret_cast<const uint8_t *>(text.data()), text.size());
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(settings.badentries, c.bad);
    EXPECT_EQ(settings_pixels(), c.global);
    // The program section's own pixels are read no matter whether the global line was good or bad.
    EXPECT_EQ(settings_programpixels(kShaA), "designed");
    const std::string out = settings_format();
    EXPECT_NE(out.find(c.line), std::string::npos);  // bad lines are kept as written
  }
  settings_reset();
  EXPECT_FALSE(settings_setpixels("round"));
  EXPECT_FALSE(settings_setprogrampixels(kShaA, "round"));
  EXPECT_TRUE(settings_setpixels("square"));
  EXPECT_TRUE(settings_setprogrampixels(kShaA, "designed"));
  EXPECT_NE(settings_format().find("pixels = square\n"), std::string::npos);
  EXPECT_NE(settings_format().find("pixels = designed\n"), std::string::npos);
  // An empty value clears a choice; once both are cleared, no "pixels" line is written at all.
  EXPECT_TRUE(settings_setprogrampixels(kShaA, ""));
  EXPECT_EQ(settings_programpixels(kShaA), "");
  EXPECT_TRUE(settings_setpixels(""));
  EXPECT_EQ(settings_format().find("pixels"), std::string::npos);
}

// Each refused setter leaves the default in place: scale 1, volume 100, colour scheme 0, layout
// designed, empty last program.
TEST_F(SettingsTest, SettersRefuseValuesOutOfRangeAndKeepTheOldOne) {
  EXPECT_FALSE(settings_setscale(0));
  EXPECT_FALSE(settings_setscale(SETTINGS_SCALE_MAX + 1));
  EXPECT_FALSE(settings_setvolume(-1));
  EXPECT_FALSE(settings_setvolume(101));
  EXPECT_FALSE(settings_setcolorscheme(SETTINGS_COLORSCHEME_MAX + 1));
  EXPECT_FALSE(settings_setcolorscheme(-1));
  EXPECT_FALSE(settings_setkeylayout("azerty"));
  EXPECT_FALSE(settings_setkeymap(16, 'A'));
  EXPECT_FALSE(settings_setkeymap(0, 0x100));
  EXPECT_FALSE(settings_setlastfolder(""));
  EXPECT_FALSE(settings_setlastprogram("two\nlines.ch8"));
  // A 5000-character path is refused, as is a path containing a line break.
  EXPECT_FALSE(settings_setlastprogram(std::string(5000, 'x')));
  EXPECT_EQ(settings_lastprogram(), "");
  EXPECT_EQ(settings_scale(), 1);
  EXPECT_EQ(settings_volume(), 100);
  EXPECT_EQ(settings_colorscheme(), 0);
  EXPECT_EQ(settings_keylayout(), "designed");
  // Per program: a key that is not a SHA-1, or a value no file could hold.
  EXPECT_FALSE(settings_setprogramspeed("1234", 10));
  EXPECT_FALSE(settings_setprogramspeed(kShaA.substr(0, 39) + "g", 10));
  EXPECT_FALSE(settings_setprogramspeed(kShaA, -5));
  EXPECT_FALSE(settings_setprogramplatform(kShaA, "two words"));
  EXPECT_FALSE(settings_setprogramquirks(kShaA, "line\nbreak"));
  EXPECT_FALSE(settings_setprogramname(kShaA, std::string(300, 'x')));
  EXPECT_FALSE(settings_setprogramcolorscheme(kShaA, SETTINGS_COLORSCHEME_MAX + 1));
  EXPECT_FALSE(settings_setprogramkeylayout(kShaA, "dvorak"));
  // No refused per-program call creates a program entry.
  EXPECT_TRUE(settings.programs.empty());
}

// Names are read in any case and written in upper case; 0x26 is written as UP, 0xBA has no name
// and stays hex, and anything unreadable, such as F13, F0 or "0x123", parses to 0 and is written
// as "none".
TEST_F(SettingsTest, KeyNamesReadAndWriteAsTheKeyScriptSpellsThem) {
  struct Case {
    const char *name;
    uint32_t vk;
    const char *written;
  } cases[] = {
      {"A", 'A', "A"},          {"z", 'Z', "Z"},           {"7", '7', "7"},
      {"SPACE", 0x20, "SPACE"}, {"return", 0x0D, "RETURN"}, {"UP", 0x26, "UP"},
      {"F1", 0x70, "F1"},       {"f12", 0x7B, "F12"},       {"0x26", 0x26, "UP"},
      {"0xBA", 0xBA, "0xBA"},   {"F13", 0, "none"},         {"F0", 0, "none"},
      {"0x", 0, "none"},        {"0x123", 0, "none"},       {"!", 0, "none"},
      {"", 0, "none"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(settings_parsekey(c.name), c.vk) << c.name;
    EXPECT_EQ(settings_keyname(c.vk), c.written) << c.name;
  }
}

// Some editors start UTF-8 text with a byte-order mark: [global] is still the first line.
TEST_F(SettingsTest, AByteOrderMarkAtTheStartIsSkipped) {
  int result = 0;
  // The three-byte mark is skipped, so [global] counts as the first line and the volume is taken
  // with nothing printed.
  const std::string printed = load_text("\xEF\xBB\xBF[global]\nvolume = 30\n", &result);
  EXPECT_EQ(result, 1);
  EXPECT_EQ(printed, "");
  EXPECT_EQ(settings.badentries, 0);
  EXPECT_EQ(settings_volume(), 30);
  ASSERT_EQ(settings_save(), 1);
  // The saved file does not begin with, or contain, the byte-order mark.
  EXPECT_EQ(read_text(file()).find("\xEF\xBB\xBF"), std::string::npos);
}

TEST_F(SettingsTest, AFailedWriteLeavesNoTemporaryFileAndTheOldFileWhole) {
  // A folder in the file's place is never written.
  fs::create_directories(file() / "inside");
  std::string why;
  // The function returns 0 with a reason that mentions the folder, and leaves the folder and its
  // contents untouched.
  EXPECT_EQ(settings_writefile(file().string(), "x", 1, &why), 0);
  EXPECT_NE(why.find("folder"), std::string::npos) << why;
  EXPECT_TRUE(fs::is_directory(file() / "inside"));
  int entries = 0;
  // Counts every entry in the test folder other than the settings path itself; any temporary file
  // would make this nonzero.
  for (const auto &e : fs::directory_iterator(dir_)) entries += e.path() != file();
  EXPECT_EQ(entries, 0);
  // A successful write replaces the old contents and leaves only the file.
  fs::remove_all(file());
  write_text(file(), "old contents");
  // A successful write fully replaces the old contents and leaves no extra file beside it.
  ASSERT_EQ(settings_writefile(file().string(), "new", 3, &why), 1);
  EXPECT_EQ(read_text(file()), "new");
  entries = 0;
  for (const auto &e : fs::directory_iterator(dir_)) entries += e.path() != file();
  EXPECT_EQ(entries, 0);
}

}  // namespace
