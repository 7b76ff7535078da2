// The key scan: host keys onto keypad keys through the active layout row, and the hot keys with
// their gate (controller hot keys act only after a scan with no controller key held).
#include <string>
#include <vector>

#include "hw_common/keynames.h"
#include "tests/machine/chip8_testutil.h"

using namespace chip8test;

namespace {

struct KeyCase {
  const char *name;
  std::vector<uint32_t> held;       // virtual-key codes held, pressed in this order
  std::vector<int> keypad;          // keypad keys expected held
  int keypressed;                   // expected chip_keypressed
};

class KeypadTest : public Chip8Test, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(KeypadTest, DefaultRowMapsHostKeys) {
  const KeyCase &c = GetParam();
  for (uint32_t vk : c.held) ZVL_ll_keydown(vk);
  chip8_getkeys();
  for (int k = 0; k < 16; k++) {
    bool want = false;
    for (int e : c.keypad) want |= e == k;
    EXPECT_EQ(chip8.chip_keys[k], want ? 1 : 0) << "keypad key " << k;
  }
  EXPECT_EQ(chip8.chip_keypressed, c.keypressed);
}

INSTANTIATE_TEST_SUITE_P(
    Chip8, KeypadTest,
    ::testing::Values(KeyCase{"nothing", {}, {}, 0}, KeyCase{"cursor_up", {VK_UP}, {2}, 3},
                      KeyCase{"cursor_left", {VK_LEFT}, {4}, 5}, KeyCase{"cursor_right", {VK_RIGHT}, {6}, 7},
                      KeyCase{"cursor_down", {VK_DOWN}, {8}, 9}, KeyCase{"space", {VK_SPACE}, {5}, 6},
                      KeyCase{"ctrl", {0x11}, {10}, 11}, KeyCase{"shift", {0x10}, {11}, 12},
                      KeyCase{"alt", {0x12}, {12}, 13}, KeyCase{"return", {VK_RETURN}, {15}, 16},
                      KeyCase{"digit_0", {'0'}, {0}, 1}, KeyCase{"digit_9", {'9'}, {9}, 10},
                      KeyCase{"letter_q", {'Q'}, {10}, 11}, KeyCase{"letter_y", {'Y'}, {15}, 16},
                      KeyCase{"letter_t", {'T'}, {14}, 15}, KeyCase{"unmapped_letter", {'Z'}, {}, 0},
                      // '1' is also the Return controller bit: keypad 1 (keycode) and F (controller).
                      KeyCase{"digit_1", {'1'}, {1, 15}, 2},
                      // The keycode key is processed last: it names chip_keypressed.
                      KeyCase{"controller_then_keycode", {VK_LEFT, 'W'}, {4, 11}, 12},
                      // Only the last key pressed is seen on the keycode path.
                      KeyCase{"two_letters", {'Q', 'E'}, {12}, 13}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(Chip8Test, LayoutRowDrivesSeveralKeysAndIgnoresOthers) {
  chip8_setkeymapping(0x1979);  // row 0: 2 drives keys 2 and 3, 8 drives 6, 4 drives 7, 6 drives 8, 5 drives F
  ZVL_ll_keydown(VK_UP);
  chip8_getkeys();
  EXPECT_EQ(chip8.chip_keys[2], 1);
  EXPECT_EQ(chip8.chip_keys[3], 1);
  EXPECT_EQ(chip8.chip_keypressed, 3);
  release_all_keys();
  ZVL_ll_keydown('3');  // host key 3 drives nothing in this row
  chip8_getkeys();
  for (int k = 0; k < 16; k++) EXPECT_EQ(chip8.chip_keys[k], 0) << k;
  EXPECT_EQ(chip8.chip_keypressed, 0);
  release_all_keys();
  ZVL_ll_keydown(VK_SPACE);
  chip8_getkeys();
  EXPECT_EQ(chip8.chip_keys[15], 1);
  EXPECT_EQ(chip8.chip_keys[5], 1);
}

TEST_F(Chip8Test, ScanStartsFromAClearKeypad) {
  ZVL_ll_keydown('5');
  chip8_getkeys();
  EXPECT_EQ(chip8.chip_keys[5], 1);
  ZVL_ll_keyup('5');
  chip8_getkeys();
  EXPECT_EQ(chip8.chip_keys[5], 0);
  EXPECT_EQ(chip8.chip_keypressed, 0);
}

// ----- Hot keys --------------------------------------------------------------------------------

TEST_F(Chip8Test, ColourHotKeysActOnceUntilAllControllerKeysAreReleased) {
  chip8_getkeys();  // a scan with nothing held opens the gate
  ZVL_ll_keydown('X');
  chip8_getkeys();
  EXPECT_EQ(chip8settings.chip_colorscheme, 5);  // 0 - 1 wraps to 5
  EXPECT_EQ(chip8settings.chip_drawcolor, 0xFFFFFFu);
  chip8_getkeys();
  chip8_getkeys();
  EXPECT_EQ(chip8settings.chip_colorscheme, 5);  // held: no repeat
  ZVL_ll_keyup('X');
  chip8_getkeys();
  ZVL_ll_keydown('C');
  chip8_getkeys();
  EXPECT_EQ(chip8settings.chip_colorscheme, 0);  // 5 + 1 wraps to 0
  EXPECT_EQ(chip8settings.chip_bgcolor, 0x002030u);
}

TEST_F(Chip8Test, EscapeWaitsForTheGate) {
  // After a colour change with 'X' while cursor right stays held, Escape does nothing until every
  // controller key has been released once.
  chip8_getkeys();
  ZVL_ll_keydown(VK_RIGHT);
  ZVL_ll_keydown('X');
  chip8_getkeys();
  ZVL_ll_keyup('X');
  ZVL_ll_keydown(VK_ESCAPE);
  chip8_getkeys();
  EXPECT_EQ(chip8.chip_exit, 0);
  release_all_keys();
  chip8_getkeys();
  ZVL_ll_keydown(VK_ESCAPE);
  chip8_getkeys();
  EXPECT_EQ(chip8.chip_exit, 1);
}

TEST_F(Chip8Test, EscapeActsWhenNewlyPressedOnly) {
  ZVL_ll_keydown(VK_ESCAPE);
  chip8_getkeys();  // held at the first scan: nokey is still 0 at start-up
  EXPECT_EQ(chip8.chip_exit, 0);
  chip8_getkeys();
  EXPECT_EQ(chip8.chip_exit, 0);  // no longer newly pressed
}

TEST_F(Chip8Test, DigitTwoTogglesTheVariantAndPressesKeyTwo) {
  chip8_getkeys();
  ZVL_ll_keydown('2');
  chip8_getkeys();
  EXPECT_EQ(chip8settings.chip_emulationmode, 1);
  EXPECT_EQ(chip8.chip_keys[2], 1);
  chip8_getkeys();
  EXPECT_EQ(chip8settings.chip_emulationmode, 1);  // held: toggled once
  ZVL_ll_keyup('2');
  chip8_getkeys();
  ZVL_ll_keydown(VK_BACK);
  chip8_getkeys();
  EXPECT_EQ(chip8settings.chip_emulationmode, 0);
}

TEST_F(Chip8Test, SpeedKeysActAtEveryScan) {
  chip8.chip_ticksperframe = 3;
  ZVL_ll_keydown('S');
  for (int i = 0; i < 4; i++) chip8_getkeys();
  EXPECT_EQ(chip8.chip_ticksperframe, 7);
  release_all_keys();
  ZVL_ll_keydown('A');
  for (int i = 0; i < 10; i++) chip8_getkeys();
  EXPECT_EQ(chip8.chip_ticksperframe, 1);  // never below 1
  chip8.chip_ticksperframe = 0;
  chip8_getkeys();
  EXPECT_EQ(chip8.chip_ticksperframe, 0);  // and nothing at 0
}

TEST_F(Chip8Test, SpeedKeyActsInKeyTestInstructions) {
  ZVL_ll_keydown('S');
  load({0xE09E, 0x1200});
  step(10);
  EXPECT_EQ(chip8.chip_ticksperframe, 55);
}

TEST_F(Chip8Test, FunctionKeysActOnChangeOnly) {
  ZVL_ll_keydown(VK_F12);
  for (int i = 0; i < 3; i++) chip8_getkeys();
  EXPECT_EQ(chip8settings.chip_debugmode, 1);  // held: once
  ZVL_ll_keyup(VK_F12);
  chip8_getkeys();
  for (int expected : {2, 0, 1}) {
    ZVL_ll_keydown(VK_F12);
    chip8_getkeys();
    ZVL_ll_keyup(VK_F12);
    chip8_getkeys();
    EXPECT_EQ(chip8settings.chip_debugmode, expected);
  }

  ZVL_ll_keydown(VK_F11);
  chip8_getkeys();
  chip8_getkeys();
  EXPECT_EQ(chip8settings.chip_emulationmode, 1);
  ZVL_ll_keyup(VK_F11);

  ZVL_ll_keydown(VK_F2);
  chip8_getkeys();
  EXPECT_EQ(chip8settings.chip_colorscheme, 1);
  EXPECT_EQ(chip8settings.chip_drawcolor, 0xC090F0u);
  EXPECT_EQ(chip8.nokey, 0);  // a colour change closes the gate
  ZVL_ll_keyup(VK_F2);
  ZVL_ll_keydown(VK_F1);
  chip8_getkeys();
  ZVL_ll_keyup(VK_F1);
  ZVL_ll_keydown(VK_F1);
  chip8_getkeys();
  EXPECT_EQ(chip8settings.chip_colorscheme, 5);
}

TEST_F(Chip8Test, FunctionKeysActDuringTheSingleStepWait) {
  // The single-step wait scans the keys itself, so a function key pressed while the machine
  // stands still acts at once instead of being swallowed by the trace.
  chip8settings.chip_debugmode = 2;
  load({0x1200});
  ::testing::internal::CaptureStdout();
  headless_setkeys({{2, VK_F11, true}});
  step();  // stands still until F11, which also lets it run
  EXPECT_EQ(chip8settings.chip_emulationmode, 1);
  ZVL_ll_keyup(VK_F11);
  headless_setkeys({{4, VK_F12, true}});
  step();  // stands still until F12, which leaves the level
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(chip8settings.chip_debugmode, 0);
  EXPECT_EQ(headless_clock(), 4 * HEADLESS_FRAME_MS);
}

// Every hot key of each layout's table does its action through the layout's own scan, and the
// help names each of them; the help lines read as they always have.
TEST_F(Chip8Test, EveryHotKeyOfTheTablesActsAndIsNamedInTheHelp) {
  for (int layout : {CHIP8_LAYOUT_DESIGNED, CHIP8_LAYOUT_KEYPAD}) {
    size_t count = 0;
    const Chip8HotKey *keys = chip8keys_hotkeys(layout, &count);
    ASSERT_GT(count, 0u);
    const std::string help = chip8keys_hothelp(layout);
    for (size_t i = 0; i < count; ++i) {
      const Chip8HotKey &k = keys[i];
      SCOPED_TRACE("layout " + std::to_string(layout) + ", key 0x" + std::to_string(k.vk));
      release_all_keys();
      chip8keys_reset();
      chip8keys.layout = layout;
      chip8settings = Chip8Settings{};
      chip8.chip_exit = 0;
      chip8.chip_ticksperframe = 50;
      chip8_getkeys();  // nothing held: the designed controller keys open
      ZVL_ll_keydown(k.vk);
      chip8_getkeys();
      ZVL_ll_keyup(k.vk);
      chip8_getkeys();
      switch (k.action) {
        case Chip8HotAction::Leave: EXPECT_EQ(chip8.chip_exit, 1); break;
        case Chip8HotAction::ColoursBack: EXPECT_EQ(chip8settings.chip_colorscheme, CHIP8_NUMCOLORSCHEMES - 1); break;
        case Chip8HotAction::ColoursNext: EXPECT_EQ(chip8settings.chip_colorscheme, 1); break;
        case Chip8HotAction::Variant: EXPECT_EQ(chip8keys.variantkeys, 1u); break;
        case Chip8HotAction::DebugLevel: EXPECT_EQ(chip8settings.chip_debugmode, 1); break;
        case Chip8HotAction::Slower: EXPECT_LT(chip8.chip_ticksperframe, 50); break;
        case Chip8HotAction::Faster: EXPECT_GT(chip8.chip_ticksperframe, 50); break;
      }
      if (k.action != Chip8HotAction::Leave) {
        EXPECT_EQ(chip8.chip_exit, 0);
        EXPECT_NE(help.find(keynames_label(k.vk)), std::string::npos) << help;
      }
    }
  }
  EXPECT_EQ(chip8keys_hothelp(CHIP8_LAYOUT_DESIGNED),
            "S/A faster/slower, X/C and F1/F2 colours, Backspace and F11 variant, F12 debug");
  EXPECT_EQ(chip8keys_hothelp(CHIP8_LAYOUT_KEYPAD), "Home/End faster/slower, F1/F2 colours, F11 variant, F12 debug");
}

}  // namespace
