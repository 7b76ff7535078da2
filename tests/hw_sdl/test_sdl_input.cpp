// The SDL driver's input without a window: key translation to virtual-key codes and on to the
// input layer's keycodes, the key table under several keys, repeats and focus loss, mouse
// buttons and wheel, the joystick conversions, and the driver's clock.
#include <gtest/gtest.h>

#include <string>

#include "hw_common/input.h"
#include "hw_common/pad.h"
#include "hw_common/zvl_ll.h"
#include "hw_sdl/sdl_driver.h"
#include "hw_sdl/sdl_input.h"

namespace {

class SdlInputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ZVL_ll_setdriver(nullptr);
    ZVL_ll_resetinput();
    ZVL_input_reset();
    sdl_input_reset();
  }
  void TearDown() override { ZVL_ll_setdriver(nullptr); }

  // A key event as SDL reports it, for a key named as SDL names it, on a US layout.
  static uint32_t vk_of(const char *name) { return sdl_vkey(sdl_scancode(name), sdl_keycode(name)); }
  static void down(const char *name, int repeat = 0) {
    sdl_keydown(sdl_scancode(name), vk_of(name), repeat);
  }
  static void up(const char *name) { sdl_keyup(sdl_scancode(name)); }

  static uint32_t keycode_changed(uint32_t *changed) {
    uint32_t code = 0;
    ZVL_GetKeycode(&code, changed);
    return code;
  }
};

TEST_F(SdlInputTest, KeysBecomeWindowsVirtualKeyCodes) {
  struct Case {
    const char *name;
    uint32_t vk;
  } cases[] = {
      {"A", 0x41},         {"M", 0x4D},           {"Z", 0x5A},          {"0", 0x30},
      {"1", 0x31},         {"9", 0x39},           {"Return", 0x0D},     {"Escape", 0x1B},
      {"Backspace", 0x08}, {"Tab", 0x09},         {"Space", 0x20},      {"Left", 0x25},
      {"Up", 0x26},        {"Right", 0x27},       {"Down", 0x28},       {"Insert", 0x2D},
      {"Delete", 0x2E},    {"Home", 0x24},        {"End", 0x23},        {"PageUp", 0x21},
      {"PageDown", 0x22},  {"CapsLock", 0x14},    {"F1", 0x70},         {"F9", 0x78},
      {"F11", 0x7A},       {"F12", 0x7B},         {"F13", 0x7C},        {"Left Shift", 0x10},
      {"Right Shift", 0x10}, {"Left Ctrl", 0x11}, {"Right Ctrl", 0x11}, {"Left Alt", 0x12},
      {"Right Alt", 0x12}, {"Keypad 0", 0x60},    {"Keypad 1", 0x61},   {"Keypad 9", 0x69},
      {"Keypad Enter", 0x0D}, {"Keypad +", 0x6B}, {"Keypad -", 0x6D},   {"Keypad *", 0x6A},
      {"Keypad /", 0x6F},  {"Keypad .", 0x6E},    {"-", 0xBD},          {"=", 0xBB},
      {";", 0xBA},         {"'", 0xDE},           {",", 0xBC},          {".", 0xBE},
      {"/", 0xBF},         {"`", 0xC0},           {"[", 0xDB},          {"]", 0xDD},
      {"\\", 0xDC},        {"Pause", 0x13},       {"ScrollLock", 0x91}, {"Numlock", 0x90},
      {"PrintScreen", 0x2C}, {"Left GUI", 0x5B},  {"Right GUI", 0x5C},  {"Application", 0x5D},
  };
  for (const auto &c : cases) {
    ASSERT_NE(sdl_scancode(c.name), 0) << "SDL knows no key named " << c.name;
    EXPECT_EQ(vk_of(c.name), c.vk) << c.name;
  }
}

TEST_F(SdlInputTest, LettersFollowTheLayoutAndEverythingElseThePosition) {
  // French layout: the key at Q's place types 'a' and the main-row keys type symbols.
  EXPECT_EQ(sdl_vkey(sdl_scancode("Q"), 'a'), 0x41u);
  EXPECT_EQ(sdl_vkey(sdl_scancode("A"), 'q'), 0x51u);
  EXPECT_EQ(sdl_vkey(sdl_scancode("1"), '&'), 0x31u);
  EXPECT_EQ(sdl_vkey(sdl_scancode("0"), 0xE0), 0x30u);  // 'à'
  // A Cyrillic layout gives no Latin letter: the US position decides.
  EXPECT_EQ(sdl_vkey(sdl_scancode("A"), 0x444), 0x41u);
  // Keys without a code are dropped.
  EXPECT_EQ(sdl_vkey(0, 0), 0u);
  EXPECT_EQ(sdl_vkey(sdl_scancode("Power"), 0), 0u);
}

// The translation meets the input layer: every special keycode and controller bit that the
// input layer knows can be produced by a real key.
TEST_F(SdlInputTest, EverySpecialKeycodeAndControllerBitIsReachable) {
  struct Case {
    const char *name;
    uint32_t keycode, controller;
  } cases[] = {
      {"Escape", ZVL_KEYCODE_ESCAPE, ZVL_KEY_ESCAPE},   {"Up", ZVL_KEYCODE_UP, ZVL_KEY_UP},
      {"Down", ZVL_KEYCODE_DOWN, ZVL_KEY_DOWN},         {"Left", ZVL_KEYCODE_LEFT, ZVL_KEY_LEFT},
      {"Right", ZVL_KEYCODE_RIGHT, ZVL_KEY_RIGHT},      {"Return", ZVL_KEYCODE_RETURN, ZVL_KEY_RETURN},
      {"Keypad Enter", ZVL_KEYCODE_RETURN, ZVL_KEY_RETURN},
      {"Left Shift", ZVL_KEYCODE_SHIFT, ZVL_KEY_SHIFT}, {"Right Shift", ZVL_KEYCODE_SHIFT, ZVL_KEY_SHIFT},
      {"Space", ZVL_KEYCODE_SPACE, ZVL_KEY_SPACE},      {"Left Ctrl", ZVL_KEYCODE_CTRL, ZVL_KEY_CTRL},
      {"Right Ctrl", ZVL_KEYCODE_CTRL, ZVL_KEY_CTRL},   {"Left Alt", ZVL_KEYCODE_ALT, ZVL_KEY_ALT},
      {"Backspace", ZVL_KEYCODE_BACKSPACE, ZVL_KEY_BACKSPACE},
      {"Insert", ZVL_KEYCODE_INSERT, 0},                {"Delete", ZVL_KEYCODE_DELETE, 0},
      {"PageUp", ZVL_KEYCODE_PAGEUP, 0},                {"PageDown", ZVL_KEYCODE_PAGEDOWN, 0},
      {"Home", ZVL_KEYCODE_HOME, 0},                    {"End", ZVL_KEYCODE_END, 0},
      {"CapsLock", ZVL_KEYCODE_CAPSLOCK, 0},            {"Tab", ZVL_KEYCODE_TAB, 0},
      {"F1", ZVL_KEYCODE_F1, 0},                        {"F2", ZVL_KEYCODE_F2, 0},
      {"F10", ZVL_KEYCODE_F10, 0},                      {"F11", ZVL_KEYCODE_F11, 0},
      {"F12", ZVL_KEYCODE_F12, 0},                      {"X", 'X', ZVL_KEY_X},
      {"C", 'C', ZVL_KEY_C},                            {"1", '1', ZVL_KEY_RETURN},
      {"2", '2', ZVL_KEY_BACKSPACE},                    {"7", '7', 0},
      {"Q", 'Q', 0},
  };
  for (const auto &c : cases) {
    SetUp();
    down(c.name);
    uint32_t word = 0, changed = 0;
    ZVL_GetKeys(&word, nullptr);
    EXPECT_EQ(keycode_changed(&changed), c.keycode) << c.name;
    EXPECT_EQ(changed, 1u) << c.name;
    EXPECT_EQ(word, c.controller) << c.name;
    up(c.name);
    ZVL_GetKeys(&word, nullptr);
    EXPECT_EQ(word, 0u) << c.name;
    EXPECT_EQ(keycode_changed(&changed), 0u) << c.name;
  }
}

TEST_F(SdlInputTest, LastKeyPressedIsTheKeycodeUntilItIsReleased) {
  uint32_t changed = 0;
  down("Z");
  EXPECT_EQ(keycode_changed(&changed), 0x5Au);
  down("X");
  EXPECT_EQ(keycode_changed(&changed), 0x58u);
  EXPECT_EQ(changed, 1u);
  up("Z");  // not the last pressed: only its table entry goes
  EXPECT_EQ(ZVL_keys[0x5A].load(), 0u);
  EXPECT_EQ(ZVL_keys[0x58].load(), 1u);
  EXPECT_EQ(keycode_changed(&changed), 0x58u);
  EXPECT_EQ(changed, 0u);
  up("X");
  EXPECT_EQ(keycode_changed(&changed), 0u);
  EXPECT_EQ(changed, 0u);  // the release itself is no change
  down("X");
  EXPECT_EQ(keycode_changed(&changed), 0x58u);
  EXPECT_EQ(changed, 1u);  // pressing it again is
}

TEST_F(SdlInputTest, AutoRepeatSetsTheSameKeyAgain) {
  uint32_t changed = 0;
  down("A");
  down("B");
  up("B");
  EXPECT_EQ(g_keycode.load(), 0u);
  EXPECT_EQ(ZVL_keys[0x41].load(), 1u);
  // A, still held, repeats: it becomes the last key again, as a Windows repeat key-down does.
  down("A", 1);
  EXPECT_EQ(g_keycode.load(), 0x41u);
  // The tap of B no read has seen comes first (a repeat is no press, so it does not hide it).
  EXPECT_EQ(keycode_changed(&changed), 0x42u);
  EXPECT_EQ(changed, 1u);
  EXPECT_EQ(keycode_changed(&changed), 0x41u);
  down("A", 1);
  EXPECT_EQ(keycode_changed(&changed), 0x41u);
  EXPECT_EQ(changed, 0u);
  // However many repeats came, A was pressed once: one press for a press reader.
  EXPECT_EQ(ZVL_keypresses[0x41].load(), 1u);
  // One release ends it however many repeats came.
  up("A");
  EXPECT_EQ(ZVL_keys[0x41].load(), 0u);
  EXPECT_EQ(g_keycode.load(), 0u);
}

TEST_F(SdlInputTest, TwoKeysWithOneCodeHoldItUntilBothAreUp) {
  struct Pair {
    const char *first, *second;
    uint32_t vk;
  } pairs[] = {{"Left Shift", "Right Shift", 0x10},
               {"Left Ctrl", "Right Ctrl", 0x11},
               {"Return", "Keypad Enter", 0x0D}};
  for (const auto &p : pairs) {
    SetUp();
    down(p.first);
    down(p.second);
    up(p.first);
    EXPECT_EQ(ZVL_keys[p.vk].load(), 1u) << p.first;
    EXPECT_EQ(g_keycode.load(), p.vk) << p.first;
    up(p.second);
    EXPECT_EQ(ZVL_keys[p.vk].load(), 0u) << p.second;
    EXPECT_EQ(g_keycode.load(), 0u) << p.second;
  }
}

TEST_F(SdlInputTest, StrayAndUnknownKeyEventsChangeNothing) {
  down("Q");
  up("W");           // never went down here (pressed before the window had the keyboard)
  up("Q");
  up("Q");           // a second up
  down("Q");
  sdl_keydown(sdl_scancode("Power"), 0, 0);  // no code
  sdl_keydown(0, 0x41, 0);                   // no key
  sdl_keydown(100000, 0x41, 0);
  sdl_keyup(-1);
  sdl_keyup(100000);
  EXPECT_EQ(g_keycode.load(), 0x51u);
  for (uint32_t vk = 0; vk < 256; ++vk) EXPECT_EQ(ZVL_keys[vk].load(), vk == 0x51 ? 1u : 0u) << vk;
}

TEST_F(SdlInputTest, LosingTheKeyboardReleasesEveryKey) {
  down("Left Shift");
  down("Right Shift");
  down("Up");
  down("Space");
  sdl_releasekeys();
  uint32_t word = 0, changed = 0;
  ZVL_GetKeys(&word, nullptr);
  EXPECT_EQ(word, 0u);
  EXPECT_EQ(keycode_changed(&changed), 0u);
  for (uint32_t vk = 0; vk < 256; ++vk) EXPECT_EQ(ZVL_keys[vk].load(), 0u) << vk;
  down("Up");  // and the keys work as before afterwards
  EXPECT_EQ(keycode_changed(&changed), ZVL_KEYCODE_UP);
  EXPECT_EQ(changed, 1u);
}

TEST_F(SdlInputTest, MouseButtonsAndWheel) {
  sdl_mousebutton(1, 1);  // left
  EXPECT_EQ(g_mouse_buttons.load(), 1u);
  sdl_mousebutton(3, 1);  // right
  EXPECT_EQ(g_mouse_buttons.load(), 3u);
  sdl_mousebutton(2, 1);  // middle
  EXPECT_EQ(g_mouse_buttons.load(), 7u);
  sdl_mousebutton(4, 1);  // side buttons have no bit
  EXPECT_EQ(g_mouse_buttons.load(), 7u);
  sdl_mousebutton(1, 0);
  EXPECT_EQ(g_mouse_buttons.load(), 6u);
  sdl_mousebutton(3, 0);
  sdl_mousebutton(2, 0);
  EXPECT_EQ(g_mouse_buttons.load(), 0u);

  int32_t z = 0, dir = 0;
  sdl_mousewheel(1);
  sdl_mousewheel(5);  // one step per notification, whatever its size
  sdl_mousewheel(2);
  ZVL_GetMouseZ(&z, &dir);
  EXPECT_EQ(z, 3);
  EXPECT_EQ(dir, 1);
  ZVL_GetMouseZ(&z, &dir);
  EXPECT_EQ(dir, 0);  // each direction is reported once
  sdl_mousewheel(-7);
  ZVL_GetMouseZ(&z, &dir);
  EXPECT_EQ(z, 2);
  EXPECT_EQ(dir, -1);
  sdl_mousewheel(-1);
  sdl_mousewheel(0);  // a zero turn clears the direction, moves nothing
  ZVL_GetMouseZ(&z, &dir);
  EXPECT_EQ(z, 1);
  EXPECT_EQ(dir, 0);
}

TEST_F(SdlInputTest, JoystickAxesAndButtonsConvertAsTheWindowsReadDoes) {
  struct Axis {
    int32_t raw, value;
  } axes[] = {{-32768, -128}, {-32767, -128}, {-257, -1}, {-256, -1}, {-1, 0},
              {0, 0},         {254, 0},       {255, 1},   {32766, 127}, {32767, 128}};
  for (const auto &a : axes) EXPECT_EQ(sdl_joystick_axis(a.raw), a.value) << a.raw;

  struct Buttons {
    uint32_t mask, word;
  } buttons[] = {{0x0, 0x0},     {0x1, 0x0010},  {0x2, 0x0020},  {0x4, 0x0040},  {0x8, 0x0080},
                 {0x10, 0x0100}, {0x20, 0x0400}, {0x40, 0x1000}, {0x80, 0x2000}, {0xFF, 0x35F0},
                 {0x100, 0x0},   {0xFFFFFF00u, 0x0}, {0x9, 0x0090}};
  for (const auto &b : buttons) EXPECT_EQ(sdl_joystick_buttonword(b.mask), b.word) << b.mask;
}

TEST_F(SdlInputTest, JoystickReadGivesTheStoredStateOrZeros) {
  int32_t x = 9, y = 9, z = 9, r = 9;
  uint32_t buttons = 9;
  EXPECT_EQ(sdl_joystick_read(&x, &y, &z, &r, &buttons), 0);
  EXPECT_EQ(x | y | z | r, 0);
  EXPECT_EQ(buttons, 0u);

  const int16_t raw[4] = {-32768, 32767, 0, 1000};
  sdl_joystick_store(1, raw, 0x3);
  EXPECT_EQ(sdl_joystick_read(&x, &y, &z, &r, &buttons), 1);
  EXPECT_EQ(x, -128);
  EXPECT_EQ(y, 128);
  EXPECT_EQ(z, 0);
  EXPECT_EQ(r, 3);
  EXPECT_EQ(buttons, 0x30u);
  EXPECT_EQ(sdl_joystick_read(nullptr, nullptr, nullptr, nullptr, nullptr), 1);

  sdl_joystick_store(0, raw, 0x3);  // unplugged
  EXPECT_EQ(sdl_joystick_read(&x, &y, &z, &r, &buttons), 0);
  EXPECT_EQ(x | y | z | r, 0);
  EXPECT_EQ(buttons, 0u);
}

TEST_F(SdlInputTest, GameControllerButtonsAndTheLeftStickGiveThePadWord) {
  // SDL's button numbers: A B X Y Back Guide Start LeftStick RightStick LeftShoulder
  // RightShoulder DpadUp DpadDown DpadLeft DpadRight.
  struct Case {
    uint32_t mask;
    int16_t x, y;
    uint32_t word;
  } cases[] = {
      {0, 0, 0, 0},
      {1u << 0, 0, 0, ZVL_PAD_A},
      {1u << 1, 0, 0, ZVL_PAD_B},
      {1u << 2, 0, 0, ZVL_PAD_X},
      {1u << 3, 0, 0, ZVL_PAD_Y},
      {1u << 4, 0, 0, ZVL_PAD_BACK},
      {1u << 5, 0, 0, ZVL_PAD_GUIDE},
      {1u << 6, 0, 0, ZVL_PAD_START},
      {1u << 7, 0, 0, ZVL_PAD_LEFTSTICK},
      {1u << 8, 0, 0, ZVL_PAD_RIGHTSTICK},
      {1u << 9, 0, 0, ZVL_PAD_LEFTSHOULDER},
      {1u << 10, 0, 0, ZVL_PAD_RIGHTSHOULDER},
      {1u << 11, 0, 0, ZVL_PAD_UP},
      {1u << 12, 0, 0, ZVL_PAD_DOWN},
      {1u << 13, 0, 0, ZVL_PAD_LEFT},
      {1u << 14, 0, 0, ZVL_PAD_RIGHT},
      {(1u << 0) | (1u << 11) | (1u << 14), 0, 0, ZVL_PAD_A | ZVL_PAD_UP | ZVL_PAD_RIGHT},
      // Buttons SDL may add later (paddles, touchpad) play nothing.
      {1u << 15 | 1u << 20, 0, 0, 0},
      // The stick holds a direction from half way: up is negative y.
      {0, -16384, 0, ZVL_PAD_LEFT},
      {0, -16383, 0, 0},
      {0, 16384, 0, ZVL_PAD_RIGHT},
      {0, 16383, 0, 0},
      {0, 0, -32768, ZVL_PAD_UP},
      {0, 0, 32767, ZVL_PAD_DOWN},
      {0, 32767, -32768, ZVL_PAD_RIGHT | ZVL_PAD_UP},
      // Stick and d-pad together give the direction once.
      {1u << 13, -20000, 0, ZVL_PAD_LEFT},
  };
  for (const auto &c : cases)
    EXPECT_EQ(sdl_pad_buttonword(c.mask, c.x, c.y), c.word) << std::hex << c.mask << " " << c.x << "," << c.y;
}

TEST_F(SdlInputTest, ClockWaitsUntilTheTickAndToleratesThePast) {
  ZVL_ll_setdriver(sdl_driver());
  const uint32_t start = ZVL_ll_timer_get_ticks();
  for (uint32_t ahead : {1u, 3u, 20u}) {
    const uint32_t target = ZVL_ll_timer_get_ticks() + ahead;
    ZVL_ll_timer_wait_until(target);
    EXPECT_GE(static_cast<int32_t>(ZVL_ll_timer_get_ticks() - target), 0) << ahead;
  }
  // Ticks already passed return, also ones far back (compared modulo 2^32).
  ZVL_ll_timer_wait_until(start - 5);
  ZVL_ll_timer_wait_until(start - 0x7FFF0000u);
  ZVL_ll_poll_pause();
  EXPECT_GE(static_cast<int32_t>(ZVL_ll_timer_get_ticks() - start), 24);
}

}  // namespace
