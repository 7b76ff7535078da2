// The player's settings at a program load and back into the file: the program's own choices over
// the global ones, the command line's over both, and only what changed is written.
#include <atomic>
#include <cstring>
#include <fstream>
#include <filesystem>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "emulator/chip8keys.h"
#include "emulator/chip8screen.h"
#include "emulator/main.h"
#include "player/playcontrols.h"
#include "player/record.h"
#include "hw_common/zvl_ll.h"
#include "tests/player/player_testutil.h"
#include "programdb/programdb.h"
#include "settings/settings.h"

namespace {

namespace fs = std::filesystem;

const std::vector<uint8_t> kProgram = {0x70, 0x01, 0x12, 0x00};

class PlayControlsTest : public Chip8Test {
 protected:
  void SetUp() override {
    Chip8Test::SetUp();
    playcontrols_reset();
    settings_reset();
    coremain_reset();
    dir_ = fs::temp_directory_path() / ("tellarix_playcontrols_" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    uint8_t digest[20];
    char hex[41];
    programdb_sha1(kProgram.data(), kProgram.size(), digest);
    programdb_sha1hex(digest, hex);
    sha1_ = hex;
  }
  void TearDown() override {
    playcontrols_reset();
    settings_reset();
    coremain_reset();
    chip8screen_reset();
    fs::remove_all(dir_);
    Chip8Test::TearDown();
  }

  // The run starts with the settings text in the test's file, then the program is loaded.
  void load_with(const std::string &text) {
    const fs::path file = dir_ / "settings.ini";
    std::ofstream(file) << text;
    ASSERT_EQ(playcontrols_start(file.c_str()), 1);
    fs::remove(file);  // what is written next is what the store writes
    playertest::load_program(kProgram);
    std::snprintf(coremain_state.romname, sizeof coremain_state.romname, "%s", "count.ch8");
    playcontrols_programloaded();
  }

  // The same with a program's own bytes, known to the program database or not (as the loader
  // finds it).
  void load_bytes(const std::string &text, const std::vector<uint8_t> &bytes) {
    const fs::path file = dir_ / "settings.ini";
    std::ofstream(file) << text;
    ASSERT_EQ(playcontrols_start(file.c_str()), 1);
    fs::remove(file);
    playertest::load_program(bytes);
    uint8_t digest[20];
    programdb_sha1(bytes.data(), bytes.size(), digest);
    coremain_state.dbentry = programdb_find(digest);
    std::snprintf(coremain_state.romname, sizeof coremain_state.romname, "%s", "game.ch8");
    playcontrols_programloaded();
  }

  fs::path dir_;
  std::string sha1_;
};

std::vector<uint8_t> known_program() {
  return playertest::read_file(fs::path(TELLARIX_ROMS_DIR) / "archive" / "knight.ch8");
}

// Nobody chose a key layout: a program the database knows (its key hints are for the 4x4 keypad)
// starts in the keypad layout, others in the designed one; any choice wins over that.
TEST_F(PlayControlsTest, KnownProgramsStartInTheKeypadLayoutUnlessChosen) {
  const std::vector<uint8_t> known = known_program();
  if (known.empty()) GTEST_SKIP() << "test programs not available";
  uint8_t digest[20];
  char hex[41];
  programdb_sha1(known.data(), known.size(), digest);
  programdb_sha1hex(digest, hex);
  ASSERT_NE(programdb_find(digest), nullptr);
  struct Case {
    const char *what;
    bool isknown;
    std::string text;
    int force;
    int layout;
  };
  const Case cases[] = {
      {"known", true, "", -1, CHIP8_LAYOUT_KEYPAD},
      {"unknown", false, "", -1, CHIP8_LAYOUT_DESIGNED},
      {"known, global designed", true, "[global]\nkeylayout = designed\n", -1, CHIP8_LAYOUT_DESIGNED},
      {"known, its own designed", true, std::string("[program ") + hex + "]\nkeylayout = designed\n", -1,
       CHIP8_LAYOUT_DESIGNED},
      {"known, command line designed", true, "", CHIP8_LAYOUT_DESIGNED, CHIP8_LAYOUT_DESIGNED},
      {"unknown, global keypad", false, "[global]\nkeylayout = keypad\n", -1, CHIP8_LAYOUT_KEYPAD},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    settings_reset();
    playcontrols_reset();
    playcontrols.forcelayout = c.force;
    load_bytes(c.text, c.isknown ? known : kProgram);
    EXPECT_EQ(chip8keys.layout, c.layout);
  }
  // Switched on a known program with no global choice: kept as the program's own, and the global
  // choice stays unmade (other known programs still start in the keypad layout).
  settings_reset();
  playcontrols_reset();
  load_bytes("", known);
  ZVL_ll_keydown(CHIP8_VK_INSERT);
  playcontrols_frameend();
  ZVL_ll_keyup(CHIP8_VK_INSERT);
  EXPECT_EQ(chip8keys.layout, CHIP8_LAYOUT_DESIGNED);
  playcontrols_store();
  EXPECT_EQ(settings_programkeylayout(hex), "designed");
  EXPECT_FALSE(settings_keylayoutchosen());
}

// The pixel shape: the command line's, else the program's own, else the global setting, else by
// the platform; the hot key switches it and the switch is kept as the program's own.
TEST_F(PlayControlsTest, PixelShapeComesFromTheSettingsAndTheHotKeyKeepsIt) {
  struct Case {
    const char *what;
    std::string text;
    int force;
    int pixels;
  };
  const Case cases[] = {
      {"nothing chosen", "", -1, CHIP8_PIXELS_AUTO},
      {"global", "[global]\npixels = designed\n", -1, CHIP8_PIXELS_DESIGNED},
      {"its own over the global", "[global]\npixels = designed\n\n[program " + sha1_ + "]\npixels = square\n", -1,
       CHIP8_PIXELS_SQUARE},
      {"command line over both", "[program " + sha1_ + "]\npixels = square\n", CHIP8_PIXELS_DESIGNED,
       CHIP8_PIXELS_DESIGNED},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    settings_reset();
    playcontrols_reset();
    chip8screen_reset();
    playcontrols.forcepixels = c.force;
    load_with(c.text);
    EXPECT_EQ(chip8screen.pixels, c.pixels);
  }
  settings_reset();
  playcontrols_reset();
  load_with("");
  ASSERT_FALSE(chip8screen_square());  // the designed variant
  ZVL_ll_keydown(CHIP8_VK_PIXELS);
  playcontrols_frameend();
  ZVL_ll_keyup(CHIP8_VK_PIXELS);
  EXPECT_EQ(chip8screen.pixels, CHIP8_PIXELS_SQUARE);
  EXPECT_EQ(playcontrols.notice, "pixels: square");
  playcontrols_store();
  const std::string path = settings.path;
  settings_reset();
  playcontrols_reset();
  chip8screen_reset();
  ASSERT_EQ(settings_load(path.c_str()), 1);
  EXPECT_EQ(settings_programpixels(sha1_), "square");
  EXPECT_EQ(settings_pixels(), "");
  playertest::load_program(kProgram);
  playcontrols_programloaded();
  EXPECT_EQ(chip8screen.pixels, CHIP8_PIXELS_SQUARE);
}

TEST_F(PlayControlsTest, ProgramChoicesOverGlobalOnesAndTheCommandLineOverBoth) {
  const std::string text = "[global]\nkeylayout = designed\nkey.1 = P\nkey.2 = O\n\n[program " + sha1_ +
                           "]\nspeed = 12\nkeylayout = keypad\ncolorscheme = 4\nkey.2 = L\n";
  load_with(text);
  EXPECT_EQ(chip8.chip_ticksperframe, 12);
  EXPECT_EQ(chip8settings.chip_colorscheme, 4);
  EXPECT_EQ(chip8keys.layout, CHIP8_LAYOUT_KEYPAD);
  EXPECT_EQ(chip8keys.remap[1], static_cast<uint32_t>('P'));  // global
  EXPECT_EQ(chip8keys.remap[2], static_cast<uint32_t>('L'));  // the program's own, over the global one
  EXPECT_EQ(chip8keys.remap[3], 0u);

  playcontrols.forcelayout = CHIP8_LAYOUT_DESIGNED;
  playcontrols.forcespeed = 33;
  settings_reset();
  load_with(text);
  EXPECT_EQ(chip8.chip_ticksperframe, 33);
  EXPECT_EQ(chip8keys.layout, CHIP8_LAYOUT_DESIGNED);
}

TEST_F(PlayControlsTest, OnlyChangesAreWrittenAndTheyComeBack) {
  load_with("[global]\nvolume = 60\n");
  playcontrols_store();
  EXPECT_FALSE(fs::exists(settings.path));  // nothing changed: nothing written

  chip8.chip_ticksperframe = 77;
  chip8keys.speedkeys = 27;  // the speed keys made the change
  const uint8_t flags[16] = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 10, 20, 30, 40, 50, 60};
  playcontrols_keepflags(flags);
  playcontrols_store();
  ASSERT_TRUE(fs::exists(settings.path));

  const std::string path = settings.path;
  settings_reset();
  playcontrols_reset();
  ASSERT_EQ(settings_load(path.c_str()), 1);
  EXPECT_EQ(settings_volume(), 60);
  EXPECT_EQ(settings_programspeed(sha1_), 77);
  EXPECT_EQ(settings_findprogram(sha1_)->name, "count.ch8");
  playertest::load_program(kProgram);
  playcontrols_programloaded();
  EXPECT_EQ(chip8.chip_ticksperframe, 77);
  uint8_t back[16] = {};
  ASSERT_EQ(playcontrols_savedflags(back), 1);
  EXPECT_EQ(std::memcmp(back, flags, 16), 0);

  // Without the settings nothing is kept.
  playcontrols.usesettings = false;
  EXPECT_EQ(playcontrols_savedflags(back), 0);
}

// A colour scheme or key layout chosen while a program runs is kept for that program; the global
// choice, and so every other program, stays as it was.
TEST_F(PlayControlsTest, AChoiceMadeWhileAProgramRunsIsKeptForThatProgramOnly) {
  struct Case {
    const char *name;
    void (*choose)();
    const char *kept;  // the program section's line
  };
  const Case cases[] = {
      {"colour scheme", [] { chip8settings.chip_colorscheme = 2; }, "colorscheme = 2"},
      {"key layout", [] { chip8keys.layout = CHIP8_LAYOUT_KEYPAD; }, "keylayout = keypad"},
  };
  for (const Case &c : cases) {
    settings_reset();
    playcontrols_reset();
    load_with("[global]\ncolorscheme = 1\nkeylayout = designed\n");
    c.choose();
    playcontrols_store();
    const std::string path = settings.path;
    std::ifstream in(path);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t section = text.find("[program " + sha1_ + "]");
    ASSERT_NE(section, std::string::npos) << c.name << "\n" << text;
    EXPECT_NE(text.find(c.kept, section), std::string::npos) << c.name << "\n" << text;
    settings_reset();
    ASSERT_EQ(settings_load(path.c_str()), 1);
    EXPECT_EQ(settings_colorscheme(), 1) << c.name;
    EXPECT_EQ(settings_keylayout(), "designed") << c.name;
    // Another program starts with the global choices.
    playertest::load_program({0x12, 0x00});
    playcontrols_programloaded();
    EXPECT_EQ(chip8settings.chip_colorscheme, 1) << c.name;
    EXPECT_EQ(chip8keys.layout, CHIP8_LAYOUT_DESIGNED) << c.name;
  }
}

// The window remembers the program it ran, noted at the load and written with the next store.
TEST_F(PlayControlsTest, TheLastProgramNotedAtTheLoadIsWritten) {
  playcontrols.remember = true;
  coremain_state.options.program = (dir_ / "games" / "count.ch8").string();
  load_with("[global]\nvolume = 60\n");
  playcontrols_store();
  const std::string path = settings.path;
  settings_reset();
  ASSERT_EQ(settings_load(path.c_str()), 1);
  EXPECT_EQ(settings_lastprogram(), (dir_ / "games" / "count.ch8").string());
  EXPECT_EQ(settings_lastfolder(), (dir_ / "games").string());
  EXPECT_EQ(settings_volume(), 60);
}

// The window reports keys on its own thread while the worker runs frames: every event is
// recorded, each with the frame that was about to begin when it came.
TEST_F(PlayControlsTest, KeysFromTheWindowThreadAreAllRecordedWithTheirFrame) {
  const fs::path file = dir_ / "session.keys";
  playcontrols_install();
  ASSERT_EQ(playcontrols_record(file.string()), 1);
  constexpr int kPresses = 300;
  std::atomic<bool> done{false};
  std::thread window([&] {
    for (int i = 0; i < kPresses; ++i) {
      ZVL_ll_keydown('A' + i % 26);
      ZVL_ll_keyup('A' + i % 26);
    }
    done = true;
  });
  while (!done) {
    ++coremain_state.frames;
    playcontrols_framestart();
  }
  window.join();
  playcontrols_finish();
  std::vector<HeadlessKeyEvent> events;
  ASSERT_EQ(player_loadreplay(file.c_str(), &events), 1);
  ASSERT_EQ(events.size(), 2u * kPresses);
  for (size_t i = 0; i < events.size(); ++i) {
    EXPECT_GE(events[i].frame, 1u);
    EXPECT_LE(events[i].frame, coremain_state.frames + 1);
    if (i > 0) {
      EXPECT_GE(events[i].frame, events[i - 1].frame);
    }
  }
}

// Full screen as the window has it, at the first look (where the run began) and at a store: only a
// change the person made in the window is kept as the global choice.
struct FullscreenCase {
  const char *name;
  int infile;     // the file's choice at start
  int firstlook;  // the window at the first frame
  int atstore;    // the window when the choices are stored
  int kept;       // the file's choice afterwards
};

std::atomic<int> g_window_fullscreen{0};

class PlayFullscreenTest : public PlayControlsTest, public ::testing::WithParamInterface<FullscreenCase> {};

TEST_P(PlayFullscreenTest, AChangeInTheWindowIsKept) {
  const FullscreenCase &c = GetParam();
  const std::string text = std::string("[global]\nfullscreen = ") + (c.infile ? "yes" : "no") + "\n";
  load_with(text);
  playcontrols.fullscreennow = [] { return g_window_fullscreen.load(); };
  g_window_fullscreen = c.firstlook;
  playcontrols_store();
  g_window_fullscreen = c.atstore;
  playcontrols_store();
  // No file: nothing was written and the one read stays as it was.
  const std::string after = fs::exists(settings.path) ? [] { const auto b = playertest::read_file(settings.path); return std::string(b.begin(), b.end()); }() : text;
  EXPECT_NE(after.find(std::string("fullscreen = ") + (c.kept ? "yes" : "no")), std::string::npos) << after;
}

INSTANTIATE_TEST_SUITE_P(
    Play, PlayFullscreenTest,
    ::testing::Values(FullscreenCase{"switched_on", 0, 0, 1, 1}, FullscreenCase{"switched_off", 1, 1, 0, 0},
                      // The display could not give full screen: the file keeps its choice.
                      FullscreenCase{"not_granted", 1, 0, 0, 1},
                      // Full screen asked for on the command line, for this run only.
                      FullscreenCase{"command_line_only", 0, 1, 1, 0}),
    [](const auto &info) { return std::string(info.param.name); });

}  // namespace
