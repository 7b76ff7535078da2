// When the window starts SDL's joystick subsystems: which key codes make a game device, and the
// watch of the input device folder (a temporary folder here, with plain files for device nodes).
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "hw_sdl/sdl_gamedevices.h"

namespace {

namespace fs = std::filesystem;

constexpr size_t kWords = (0x300 + sizeof(unsigned long) * CHAR_BIT - 1) / (sizeof(unsigned long) * CHAR_BIT);

std::vector<unsigned long> keys(std::initializer_list<unsigned> codes) {
  std::vector<unsigned long> bits(kWords, 0);
  const unsigned per = sizeof(unsigned long) * CHAR_BIT;
  for (unsigned code : codes) bits[code / per] |= 1ul << (code % per);
  return bits;
}

TEST(SdlGameDevicesTest, JoystickGamepadAndExtraTriggerButtonsMakeAGameDevice) {
  struct Case {
    const char *what;
    std::vector<unsigned long> bits;
    bool game;
  } cases[] = {
      {"a joystick's trigger (BTN_TRIGGER)", keys({0x120}), true},
      {"a gamepad's south button (BTN_SOUTH)", keys({0x130}), true},
      {"a gamepad's right thumb (BTN_THUMBR)", keys({0x13e}), true},
      {"an arcade stick's extra trigger (BTN_TRIGGER_HAPPY1)", keys({0x2c0}), true},
      {"the last extra trigger (BTN_TRIGGER_HAPPY40)", keys({0x2e7}), true},
      {"a keyboard", keys({1, 30, 57, 0x74}), false},
      {"a mouse (BTN_LEFT, BTN_RIGHT)", keys({0x110, 0x111}), false},
      {"a pen (BTN_TOOL_PEN, BTN_TOUCH)", keys({0x140, 0x14a}), false},
      {"no keys at all", keys({}), false},
  };
  for (const Case &c : cases) EXPECT_EQ(sdl_gamedevices_isgame(c.bits.data(), c.bits.size()), c.game) << c.what;
  // Codes past the words given are not read.
  const std::vector<unsigned long> pad = keys({0x130});
  EXPECT_FALSE(sdl_gamedevices_isgame(pad.data(), 0x130 / (sizeof(unsigned long) * CHAR_BIT)));
  EXPECT_FALSE(sdl_gamedevices_isgame(nullptr, kWords));
}

class SdlGameDevicesFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sdl_gamedevices_reset();
    folder_ = fs::temp_directory_path() /
              ("tellarix-gamedevices-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override {
    sdl_gamedevices_reset();
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }
  void add(const char *name, const fs::path &where) { std::ofstream(where / name) << "x"; }
  void add(const char *name) { add(name, folder_); }
  fs::path folder_;
};

// Nothing that could be a game device at start-up: the folder is watched, and only a joystick node
// coming ends the watch. Event nodes that cannot be read as input devices, and other devices, do not.
TEST_F(SdlGameDevicesFolderTest, AGameDeviceComingEndsTheWatch) {
  add("mouse0");
  add("event3");  // a plain file: no input device's key codes
  EXPECT_FALSE(sdl_gamedevices_atstart(folder_.c_str()));
  EXPECT_FALSE(sdl_gamedevices_arrived());
  add("mice");
  add("event4");
  fs::create_directory(folder_ / "by-id");
  EXPECT_FALSE(sdl_gamedevices_arrived());
  add("js0");
  EXPECT_TRUE(sdl_gamedevices_arrived());
  add("js1");
  EXPECT_FALSE(sdl_gamedevices_arrived());  // the watch has ended: the subsystems report the rest
}

TEST_F(SdlGameDevicesFolderTest, ANodeMovedInCounts) {
  const fs::path outside = folder_.string() + "-out";
  fs::create_directories(outside);
  add("js3", outside);
  EXPECT_FALSE(sdl_gamedevices_atstart(folder_.c_str()));
  fs::rename(outside / "js3", folder_ / "js3");
  EXPECT_TRUE(sdl_gamedevices_arrived());
  fs::remove_all(outside);
}

TEST_F(SdlGameDevicesFolderTest, AGameDeviceAlreadyThereStartsAtOnce) {
  add("event0");
  add("js2");
  EXPECT_TRUE(sdl_gamedevices_atstart(folder_.c_str()));
  add("js5");
  EXPECT_FALSE(sdl_gamedevices_arrived());  // no watch is left running
}

TEST_F(SdlGameDevicesFolderTest, AFolderThatIsNotThereWatchesNothing) {
  const fs::path missing = folder_ / "missing";
  EXPECT_FALSE(sdl_gamedevices_atstart(missing.c_str()));
  EXPECT_FALSE(sdl_gamedevices_arrived());
  EXPECT_FALSE(sdl_gamedevices_atstart(nullptr));
  EXPECT_FALSE(sdl_gamedevices_arrived());
}

TEST_F(SdlGameDevicesFolderTest, TheWindowWatchesTheSystemFolderUnlessTold) {
  EXPECT_STREQ(sdl_gamedevices_folder(), "/dev/input");
  sdl_gamedevices_setfolder(folder_.c_str());
  EXPECT_EQ(sdl_gamedevices_folder(), folder_.string());
  sdl_gamedevices_setfolder(nullptr);
  EXPECT_STREQ(sdl_gamedevices_folder(), "/dev/input");
}

}  // namespace
