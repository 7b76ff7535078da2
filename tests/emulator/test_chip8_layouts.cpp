// Key layouts: the 4x4 block with several keys held at once, its function-key hot keys (and no
// letter or digit hot keys), and the remapping of keypad keys onto host keys in both layouts.
#include <string>
#include <vector>

#include "tests/machine/chip8_testutil.h"
#include "emulator/chip8keys.h"
#include "emulator/chip8pad.h"
#include "hw_common/pad.h"

using namespace chip8test;

namespace {

class LayoutTest : public Chip8Test {
 protected:
  void SetUp() override {
    Chip8Test::SetUp();
    chip8keys_reset();
  }
  void TearDown() override {
    chip8keys_reset();
    Chip8Test::TearDown();
  }
  std::vector<int> held_keypad() {
    std::vector<int> out;
    for (int k = 0; k < 16; ++k)
      if (chip8.chip_keys[k]) out.push_back(k);
    return out;
  }
};

struct BlockCase {
  const char *name;
  std::vector<uint32_t> held;  // virtual-key codes
  std::vector<int> keypad;     // keypad keys expected held, in key order
};

class KeypadBlockTest : public LayoutTest, public ::testing::WithParamInterface<BlockCase> {};

TEST_P(KeypadBlockTest, EveryHeldKeyCounts) {
  chip8keys.layout = CHIP8_LAYOUT_KEYPAD;
  for (uint32_t vk : GetParam().held) ZVL_ll_keydown(vk);
  chip8_getkeys();
  EXPECT_EQ(held_keypad(), GetParam().keypad);
  // chip_keypressed names the highest keypad key found (the scan goes 0 to F).
  const int last = GetParam().keypad.empty() ? 0 : GetParam().keypad.back() + 1;
  EXPECT_EQ(chip8.chip_keypressed, last);
}

INSTANTIATE_TEST_SUITE_P(
    Chip8, KeypadBlockTest,
    ::testing::Values(BlockCase{"nothing", {}, {}},
                      BlockCase{"top_row", {'1', '2', '3', '4'}, {1, 2, 3, 0xC}},
                      BlockCase{"second_row", {'Q', 'W', 'E', 'R'}, {4, 5, 6, 0xD}},
                      BlockCase{"third_row", {'A', 'S', 'D', 'F'}, {7, 8, 9, 0xE}},
                      BlockCase{"bottom_row", {'Z', 'X', 'C', 'V'}, {0, 0xA, 0xB, 0xF}},
                      // Two players at once, each with a hand on a corner of the block.
                      BlockCase{"two_players", {'1', 'Q', 'V', 'F'}, {1, 4, 0xE, 0xF}},
                      // Keys outside the block and the designed keys play nothing here.
                      BlockCase{"outside_block", {'T', 'Y', '5', '0', VK_UP, VK_SPACE, VK_RETURN}, {}}),
    [](const auto &info) { return std::string(info.param.name); });

// The designed layout's letter and digit hot keys are keypad keys in the block: they change
// nothing; the function keys and Home/End do the same work there.
TEST_F(LayoutTest, KeypadLayoutHotKeysAreOutsideTheBlock) {
  chip8keys.layout = CHIP8_LAYOUT_KEYPAD;
  chip8.chip_ticksperframe = 50;
  const Chip8Settings before = chip8settings;
  for (uint32_t vk : {uint32_t{'A'}, uint32_t{'S'}, uint32_t{'X'}, uint32_t{'C'}, uint32_t{'2'}, uint32_t{0x08}}) {
    ZVL_ll_keydown(vk);
    chip8_getkeys();
    chip8_getkeys();
    ZVL_ll_keyup(vk);
    chip8_getkeys();
  }
  EXPECT_EQ(chip8.chip_ticksperframe, 50);
  EXPECT_EQ(chip8settings.chip_colorscheme, before.chip_colorscheme);
  EXPECT_EQ(chip8settings.chip_emulationmode, before.chip_emulationmode);
  EXPECT_EQ(chip8.chip_exit, 0);

  struct HotKey {
    uint32_t vk;
    int32_t Chip8Settings::*field;
    int32_t expected;
  };
  const HotKey cases[] = {
      {CHIP8_VK_F1 + 1, &Chip8Settings::chip_colorscheme, (before.chip_colorscheme + 1) % CHIP8_NUMCOLORSCHEMES},
      {CHIP8_VK_F1 + 10, &Chip8Settings::chip_emulationmode, before.chip_emulationmode == 0 ? 1 : 0},
      {CHIP8_VK_F1 + 11, &Chip8Settings::chip_debugmode, before.chip_debugmode + 1},
  };
  for (const HotKey &h : cases) {
    chip8settings = before;
    ZVL_ll_keydown(h.vk);
    chip8_getkeys();
    chip8_getkeys();  // held: acts once
    ZVL_ll_keyup(h.vk);
    chip8_getkeys();
    EXPECT_EQ(chip8settings.*h.field, h.expected) << "key 0x" << std::hex << h.vk;
  }
  ZVL_ll_keydown(CHIP8_VK_HOME);
  chip8_getkeys();
  chip8_getkeys();
  ZVL_ll_keyup(CHIP8_VK_HOME);
  EXPECT_EQ(chip8.chip_ticksperframe, 52);  // held: once a scan
  ZVL_ll_keydown(CHIP8_VK_END);
  chip8_getkeys();
  ZVL_ll_keyup(CHIP8_VK_END);
  EXPECT_EQ(chip8.chip_ticksperframe, 51);
  ZVL_ll_keydown(CHIP8_VK_ESCAPE);
  chip8_getkeys();
  EXPECT_EQ(chip8.chip_exit, 1);
}

// A key tapped between two scans (down and up before the next) still counts once.
TEST_F(LayoutTest, KeypadLayoutSeesATapBetweenScans) {
  chip8keys.layout = CHIP8_LAYOUT_KEYPAD;
  ZVL_ll_keydown('D');
  ZVL_ll_keyup('D');
  chip8_getkeys();
  EXPECT_EQ(held_keypad(), std::vector<int>{9});
  chip8_getkeys();
  EXPECT_EQ(held_keypad(), std::vector<int>{});
}

// A hot key tapped twice between two scans acts at each of the next two scans, in both layouts
// (the designed one reads F12 on the keycode, the 4x4 one as a key of its own); held on with
// auto-repeats it acts once.
TEST_F(LayoutTest, AHotKeyTappedTwiceBetweenScansActsTwice) {
  struct Case {
    const char *name;
    int layout;
    const char *events;  // '+' F12 down, '-' F12 up, all before the first scan
    int level[3];        // the debug level after each of three scans
  } cases[] = {
      {"designed, double tap", CHIP8_LAYOUT_DESIGNED, "+-+-", {1, 2, 2}},
      {"keypad, double tap", CHIP8_LAYOUT_KEYPAD, "+-+-", {1, 2, 2}},
      {"designed, tap then held", CHIP8_LAYOUT_DESIGNED, "+-+", {1, 2, 2}},
      {"keypad, tap then held", CHIP8_LAYOUT_KEYPAD, "+-+", {1, 2, 2}},
      {"designed, held with repeats", CHIP8_LAYOUT_DESIGNED, "+++", {1, 1, 1}},
      {"keypad, held with repeats", CHIP8_LAYOUT_KEYPAD, "+++", {1, 1, 1}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    release_all_keys();
    chip8keys_reset();
    chip8settings = Chip8Settings{};
    chip8keys.layout = c.layout;
    for (const char *e = c.events; *e; ++e) *e == '+' ? ZVL_ll_keydown(VK_F12) : ZVL_ll_keyup(VK_F12);
    for (int scan = 0; scan < 3; ++scan) {
      chip8_getkeys();
      EXPECT_EQ(chip8settings.chip_debugmode, c.level[scan]) << "scan " << scan;
    }
  }
}

// The play keys' reads: one press per key-down, however short or long.
TEST_F(LayoutTest, PlayKeysTakeOnePressPerKeyDown) {
  const uint32_t f3 = CHIP8_VK_F1 + 2;
  ZVL_ll_keydown(f3);
  ZVL_ll_keyup(f3);
  ZVL_ll_keydown(f3);
  ZVL_ll_keyup(f3);
  EXPECT_TRUE(chip8keys_pressed(f3));
  EXPECT_TRUE(chip8keys_pressed(f3));
  EXPECT_FALSE(chip8keys_pressed(f3));
  ZVL_ll_keydown(f3);
  ZVL_ll_keydown(f3);  // auto-repeat
  EXPECT_TRUE(chip8keys_pressed(f3));
  ZVL_ll_keydown(f3);
  EXPECT_FALSE(chip8keys_pressed(f3));
  // A held read of the same key takes its latch, not its press.
  ZVL_ll_keyup(f3);
  ZVL_ll_keydown(f3);
  EXPECT_TRUE(chip8keys_held(f3));
  EXPECT_TRUE(chip8keys_pressed(f3));
}

// A press only the other layout reads is gone by the end of the next frame: F12 pressed while
// the designed layout reads it on the keycode does not act again once the 4x4 layout is in force.
TEST_F(LayoutTest, APressTheActiveLayoutDoesNotReadAgesAway) {
  ZVL_ll_keydown(VK_F12);
  ZVL_ll_keyup(VK_F12);
  chip8_getkeys();
  EXPECT_EQ(chip8settings.chip_debugmode, 1);
  chip8keys_agelatches();
  chip8keys_agelatches();
  chip8keys.layout = CHIP8_LAYOUT_KEYPAD;
  chip8_getkeys();
  EXPECT_EQ(chip8settings.chip_debugmode, 1);
}

// A game controller plays in the 4x4 layout too, beside the keyboard: d-pad up and A are keypad
// keys 2 and 5 without a database entry.
TEST_F(LayoutTest, KeypadLayoutTakesGameControllerButtons) {
  chip8keys.layout = CHIP8_LAYOUT_KEYPAD;
  chip8pad_reset();
  ZVL_ll_padset(0, ZVL_PAD_UP | ZVL_PAD_A);
  ZVL_ll_keydown('V');
  chip8_getkeys();
  EXPECT_EQ(held_keypad(), (std::vector<int>{2, 5, 0xF}));
  ZVL_ll_padset(0, 0);
  chip8pad_reset();
}

struct RemapCase {
  const char *name;
  int layout;
  uint32_t held;
  std::vector<int> keypad;
};

class RemapTest : public LayoutTest, public ::testing::WithParamInterface<RemapCase> {};

// Keypad key 5 remapped to 'P', keypad key 0xA to cursor up.
TEST_P(RemapTest, RemappedKeysPlayTheirKeypadKey) {
  chip8keys.layout = GetParam().layout;
  chip8keys.remap[5] = 'P';
  chip8keys.remap[0xA] = VK_UP;
  ZVL_ll_keydown(GetParam().held);
  chip8_getkeys();
  EXPECT_EQ(held_keypad(), GetParam().keypad);
}

INSTANTIATE_TEST_SUITE_P(
    Chip8, RemapTest,
    ::testing::Values(RemapCase{"keypad_new_key", CHIP8_LAYOUT_KEYPAD, 'P', {5}},
                      // In the block the remapped key replaces the block's own key.
                      RemapCase{"keypad_old_key", CHIP8_LAYOUT_KEYPAD, 'W', {}},
                      RemapCase{"keypad_cursor", CHIP8_LAYOUT_KEYPAD, VK_UP, {0xA}},
                      RemapCase{"designed_new_key", CHIP8_LAYOUT_DESIGNED, 'P', {5}},
                      // The designed keys keep playing; cursor up also plays 2 there.
                      RemapCase{"designed_old_key", CHIP8_LAYOUT_DESIGNED, VK_SPACE, {5}},
                      RemapCase{"designed_cursor", CHIP8_LAYOUT_DESIGNED, VK_UP, {2, 0xA}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(LayoutTest, KeyTestsNoteTheKeysAProgramAsksAbout) {
  // V0 = 7; EX9E V0; V1 = 0xC; EXA1 V1; jump to itself.
  load({0x6007, 0xE09E, 0x610C, 0xE1A1, 0x1208});
  for (int i = 0; i < 5; ++i) chip8_runcpu(1.0f);
  EXPECT_EQ(chip8keys.tested, (1u << 7) | (1u << 0xC));
}

}  // namespace
