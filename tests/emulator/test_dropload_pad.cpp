// Files dropped on the window and game controllers, as the main loop and the key scan meet them:
// a dropped file ends the running program and is loaded as from the list (or refused with one
// line, the run going on), and controller buttons press keypad keys through the program's
// layout, chosen from the database's key hints when the program is known.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/machine/chip8_testutil.h"
#include "corefile/corefile.h"
#include "emulator/chip8pad.h"
#include "emulator/dropload.h"
#include "emulator/main.h"
#include "hw_common/pad.h"
#include "hw_common/video.h"

using namespace chip8test;

namespace {

const std::filesystem::path kRoms = TELLARIX_ROMS_DIR;

class DropLoadTest : public Chip8Test {
 protected:
  void SetUp() override {
    Chip8Test::SetUp();
    coremain_reset();
    coremain_dropreset();
    chip8pad_reset();
    ZVL_ll_resetinput();
    ZVL_video_reset();
    ZVL_InitVideo(320, 240, 32, 0);
    dir_ = std::filesystem::temp_directory_path() / ("tellarix-drop-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_ / "folder.ch8");
  }
  void TearDown() override {
    ZVL_ll_resetinput();
    coremain_dropreset();
    chip8pad_reset();
    ZVL_video_reset();
    coremain_reset();
    corefile_reset();
    std::filesystem::remove_all(dir_);
    Chip8Test::TearDown();
  }

  std::string write(const std::string &name, const std::vector<uint8_t> &bytes) {
    const std::filesystem::path path = dir_ / name;
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
    return path.string();
  }

  std::filesystem::path dir_;
};

TEST_F(DropLoadTest, ADroppedProgramIsLoadedAsFromTheList) {
  // 6A2A: V10 = 0x2A, then a jump to itself.
  const std::vector<uint8_t> bytes = {0x6A, 0x2A, 0x12, 0x02};
  const std::string path = write("Dropped Game.ch8", bytes);
  chip8.chip_vreg[0xA] = 0x77;
  ASSERT_EQ(ZVL_ll_dropfile(path.c_str()), 1);
  EXPECT_EQ(coremain_dropready(), 1);
  EXPECT_EQ(coremain_dropready(), 1);  // asked again while not loaded: still the same drop
  testing::internal::CaptureStdout();
  ASSERT_EQ(coremain_loaddropped(), 1);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(chip8.chip_romsize, static_cast<int32_t>(bytes.size()));
  for (size_t i = 0; i < bytes.size(); ++i) EXPECT_EQ(chip8_memread(static_cast<uint32_t>(i)), bytes[i]) << i;
  EXPECT_STREQ(coremain_state.romname, "Dropped Game.ch8");
  EXPECT_EQ(chip8.chip_vreg[0xA], 0) << "the machine was reset";
  EXPECT_EQ(chip8.chip_programcounter, 0);
  // Taken: nothing more is ready, and the list now shows the dropped file's folder.
  EXPECT_EQ(coremain_dropready(), 0);
  EXPECT_EQ(coremain_loaddropped(), 0);
  corefile_readdir("*.ch8");
  bool listed = false;
  for (int i = 0; i < corefile_numfiles; ++i)
    listed |= corefile_filelist[i].name && std::string(corefile_filelist[i].name) == "Dropped Game.ch8";
  EXPECT_TRUE(listed);
}

TEST_F(DropLoadTest, WhatCannotBeRunIsRefusedWithOneLineAndTheProgramGoesOn) {
  const std::string missing = (dir_ / "missing.ch8").string();
  const std::string folder = (dir_ / "folder.ch8").string();
  const std::string relative_missing = "no-such-folder/none.ch8";
  for (const std::string &path : {missing, folder, relative_missing}) {
    SCOPED_TRACE(path);
    load({0x6105, 0x1202});  // V1 = 5, then a jump to itself
    chip8.chip_romsize = 4;
    ASSERT_EQ(ZVL_ll_dropfile(path.c_str()), 1);
    testing::internal::CaptureStderr();
    EXPECT_EQ(coremain_dropready(), 0);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(said, "tellarix: the dropped '" + path + "' is not a program file that can be read\n");
    EXPECT_EQ(ZVL_ll_droppedfilepending(), 0);
    EXPECT_EQ(coremain_loaddropped(), 0);
    // The program in memory runs on untouched.
    EXPECT_EQ(chip8.chip_romsize, 4);
    EXPECT_EQ(chip8_memread(0), 0x61);
  }
}

TEST_F(DropLoadTest, TheRunningProgramEndsWhenAFileIsDropped) {
  const std::string path = write("next.ch8", {0x00, 0xFD});
  load({0x7001, 0x1200});  // V0 += 1 forever
  chip8.chip_romsize = 4;
  // The drop comes from another thread, as from the window's, while the frame loop runs.
  std::thread window([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ZVL_ll_dropfile(path.c_str());
  });
  coremain_runprogram();
  window.join();
  EXPECT_GT(coremain_state.frames, 0u);
  EXPECT_EQ(chip8.chip_exit, 0) << "the program did not leave by itself";
  EXPECT_EQ(coremain_dropready(), 1);
  testing::internal::CaptureStdout();
  EXPECT_EQ(coremain_loaddropped(), 1);
  testing::internal::GetCapturedStdout();
  EXPECT_STREQ(coremain_state.romname, "next.ch8");
}

TEST_F(DropLoadTest, AProgramWaitingForAKeyMakesWayForADroppedFile) {
  const std::string path = write("next.ch8", {0x00, 0xFD});
  load({0xF30A, 0x1200});  // V3 = the next key, forever
  chip8.chip_romsize = 4;
  std::thread window([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ZVL_ll_dropfile(path.c_str());
  });
  testing::internal::CaptureStdout();
  coremain_runprogram();
  testing::internal::GetCapturedStdout();
  window.join();
  EXPECT_EQ(chip8.chip_exit, 0);
  EXPECT_EQ(coremain_dropready(), 1);
}

TEST_F(DropLoadTest, ControllerButtonsPressKeypadKeysThroughTheProgramsLayout) {
  // No program known: the default layout (A plays 5, the d-pad 2/8/4/6), through the key layout
  // the program has (here one that puts keypad key k on host key 15 - k).
  static uint8_t reversed[16];
  for (int k = 0; k < 16; ++k) reversed[k] = static_cast<uint8_t>(15 - k);
  EXPECT_EQ(chip8pad_select(nullptr, 0), 0);
  struct Case {
    const uint8_t *keymap;
    uint32_t buttons;
    std::vector<int> keypad;  // keys down after the scan
    int hostkey;              // chip_keypressed - 1 for the last key pressed
  } cases[] = {
      {nullptr, ZVL_PAD_A, {5}, 5},
      {nullptr, ZVL_PAD_UP | ZVL_PAD_LEFT, {2, 4}, 4},
      {reversed, ZVL_PAD_A, {5}, 10},
      {reversed, ZVL_PAD_DOWN | ZVL_PAD_START, {8, 15}, 0},
      {nullptr, 0, {}, -1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.buttons);
    chip8keys.keymap = c.keymap;
    ZVL_ll_padset(0, c.buttons);
    chip8_getkeys();
    for (int k = 0; k < 16; ++k) {
      const bool expected = std::find(c.keypad.begin(), c.keypad.end(), k) != c.keypad.end();
      EXPECT_EQ(chip8.chip_keys[k], expected ? 1 : 0) << "keypad key " << k;
    }
    EXPECT_EQ(chip8.chip_keypressed - 1, c.hostkey);
  }
  ZVL_ll_padset(0, 0);
  chip8keys.keymap = nullptr;
}

TEST_F(DropLoadTest, AKnownProgramGetsTheDatabasesKeyHints) {
  // The test suite's beep program: its database entry gives "a=B".
  const std::filesystem::path program = kRoms / "test-suite" / "7-beep.ch8";
  if (!std::filesystem::exists(program)) GTEST_SKIP() << "program folder not present: " << program;
  ASSERT_EQ(ZVL_ll_dropfile(program.c_str()), 1);
  testing::internal::CaptureStdout();
  ASSERT_EQ(coremain_loaddropped(), 1);
  testing::internal::GetCapturedStdout();
  const uint32_t buttons[ZVL_PAD_COUNT] = {ZVL_PAD_A | ZVL_PAD_UP, 0};
  EXPECT_EQ(ZVL_padkeys_keypad(chip8pad_keys(), buttons), 1 << 0xB) << "only the hinted button plays";
  ZVL_ll_padset(0, ZVL_PAD_A);
  chip8_getkeys();
  EXPECT_EQ(chip8.chip_keys[0xB], 1);
  ZVL_ll_padset(0, 0);
  // Another program, unknown: back to the default layout.
  const std::string unknown = write("unknown.ch8", {0x12, 0x00});
  ASSERT_EQ(ZVL_ll_dropfile(unknown.c_str()), 1);
  testing::internal::CaptureStdout();
  ASSERT_EQ(coremain_loaddropped(), 1);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(ZVL_padkeys_keypad(chip8pad_keys(), buttons), (1 << 0x5) | (1 << 0x2));
}

}  // namespace
