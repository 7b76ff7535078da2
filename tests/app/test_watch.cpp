// Live reload of a source program, in-process so the file changes fall between known frames: the
// machine loads a .8o through the loader hook, runs, the file is rewritten, and the watch's poll
// restarts the program with the new bytes and profile, or keeps it running when the new text has
// errors.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "app/octotool.h"
#include "corefile/corefile.h"
#include "emulator/main.h"
#include "player/playcontrols.h"
#include "tests/machine/chip8_testutil.h"

namespace {

namespace fs = std::filesystem;

class WatchTest : public Chip8Test {
 protected:
  void SetUp() override {
    Chip8Test::SetUp();
    coremain_reset();
    playcontrols_reset();
    playcontrols.usesettings = false;
    app_watchreset();
    dir_ = fs::temp_directory_path() / ("tellarix_watch_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    coremain_state.loadsource = app_loadsource;
  }
  void TearDown() override {
    app_watchreset();
    corefile_reset();
    coremain_reset();
    playcontrols_reset();
    fs::remove_all(dir_);
    Chip8Test::TearDown();
  }

  void write_source(const std::string &text) { std::ofstream(dir_ / "game.8o", std::ios::binary) << text; }

  fs::path dir_;
};

TEST_F(WatchTest, AChangedSourceRestartsAndABrokenOneKeepsTheProgramRunning) {
  write_source(": main\n  v0 := 1\n  loop v1 += 1 again\n");
  ASSERT_EQ(corefile_mountimage(dir_.c_str(), 2), 1);
  ASSERT_EQ(coremain_loadprogram("game.8o"), 1);
  EXPECT_EQ(chip8.chip_profile.platform, CHIP8_PLATFORM_MODERN);
  app_watch((dir_ / "game.8o").string(), "game.8o");
  chip8test::run_frames(3);
  EXPECT_EQ(chip8.chip_vreg[0], 1);
  EXPECT_NE(chip8.chip_vreg[1], 0);
  EXPECT_EQ(app_watchpoll(), 0);  // nothing changed

  // A SuperChip statement and a new value: the new program starts from its beginning, on the
  // platform its statements ask for.
  write_source(": main\n  hires\n  v0 := 2\n  loop v2 += 1 again\n");
  EXPECT_EQ(app_watchpoll(), 1);
  EXPECT_EQ(app_watchstate.reloads, 1u);
  EXPECT_EQ(playcontrols.notice, "reloaded");
  EXPECT_EQ(chip8.chip_profile.platform, CHIP8_PLATFORM_SCHIPMODERN);
  EXPECT_EQ(chip8.chip_vreg[1], 0);
  chip8test::run_frames(2);
  EXPECT_EQ(chip8.chip_vreg[0], 2);
  EXPECT_EQ(chip8.chip_vreg[1], 0);
  EXPECT_NE(chip8.chip_vreg[2], 0);
  const uint8_t v2 = chip8.chip_vreg[2];

  // Errors: the running program goes on untouched and the error is the notice, once.
  write_source(": main\n  v0 := 3\n  jump nowhere-at-all\n");
  EXPECT_EQ(app_watchpoll(), 0);
  EXPECT_EQ(app_watchstate.reloads, 1u);
  EXPECT_NE(app_watchstate.lasterror.find("game.8o:3:"), std::string::npos) << app_watchstate.lasterror;
  EXPECT_EQ(playcontrols.notice, app_watchstate.lasterror);
  EXPECT_EQ(chip8_memread(0), 0x00);  // hires (00FF) still first
  EXPECT_EQ(chip8_memread(1), 0xFF);
  chip8test::run_frames(2);
  EXPECT_EQ(chip8.chip_vreg[0], 2);
  EXPECT_NE(chip8.chip_vreg[2], v2);  // still counting
  EXPECT_EQ(app_watchpoll(), 0);

  // Mended: it runs again.
  write_source(": main\n  v0 := 4\n  loop again\n");
  EXPECT_EQ(app_watchpoll(), 1);
  EXPECT_EQ(app_watchstate.reloads, 2u);
  EXPECT_TRUE(app_watchstate.lasterror.empty());
  chip8test::run_frames(1);
  EXPECT_EQ(chip8.chip_vreg[0], 4);
  EXPECT_EQ(chip8.chip_profile.platform, CHIP8_PLATFORM_MODERN);
}

TEST_F(WatchTest, InTheWindowASourceWithErrorsStandsStillWithItsErrorUntilMended) {
  app_watchstate.idleonerror = true;
  write_source(": main\n  v0 := 1\n  v1 := \n");
  ASSERT_EQ(corefile_mountimage(dir_.c_str(), 2), 1);
  ASSERT_EQ(coremain_loadprogram("game.8o"), 1);
  app_watch((dir_ / "game.8o").string(), "game.8o");
  app_watchloaded();  // as the app's hook does after every load
  EXPECT_NE(coremain_state.sourceerror.find("game.8o:"), std::string::npos) << coremain_state.sourceerror;
  EXPECT_EQ(playcontrols.notice, coremain_state.sourceerror);
  EXPECT_GE(playcontrols.noticeframes, 50u * 60);  // stays while the source is being mended
  chip8test::run_frames(3);
  EXPECT_EQ(chip8.chip_programcounter, 0);  // the idle program's jump to itself
  EXPECT_EQ(chip8.chip_vreg[0], 0);

  write_source(": main\n  v0 := 1\n  v1 := 2\n  loop again\n");
  EXPECT_EQ(app_watchpoll(), 1);
  EXPECT_TRUE(coremain_state.sourceerror.empty());
  chip8test::run_frames(1);
  EXPECT_EQ(chip8.chip_vreg[0], 1);
  EXPECT_EQ(chip8.chip_vreg[1], 2);
}

TEST_F(WatchTest, ASourceThatDisappearsIsNotReloaded) {
  write_source(": main\n  v0 := 1\n  loop again\n");
  ASSERT_EQ(corefile_mountimage(dir_.c_str(), 2), 1);
  ASSERT_EQ(coremain_loadprogram("game.8o"), 1);
  app_watch((dir_ / "game.8o").string(), "game.8o");
  fs::remove(dir_ / "game.8o");
  EXPECT_EQ(app_watchpoll(), 0);
  chip8test::run_frames(1);
  EXPECT_EQ(chip8.chip_vreg[0], 1);
}

}  // namespace
