// Controller word, keycode and its changed flag, fed through the key-down/key-up handling.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "hw_common/input.h"
#include "hw_common/zvl_ll.h"

namespace {

class InputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ZVL_ll_resetinput();
    ZVL_input_reset();
  }
  static uint32_t keycode(uint32_t *changed) {
    uint32_t code = 0;
    ZVL_GetKeycode(&code, changed);
    return code;
  }
};

TEST_F(InputTest, ControllerBitsFollowTheirKeys) {
  struct Case {
    uint32_t vk, bit;
  } cases[] = {{0x26, ZVL_KEY_UP},     {0x28, ZVL_KEY_DOWN},      {0x25, ZVL_KEY_LEFT},
               {0x27, ZVL_KEY_RIGHT},  {0x20, ZVL_KEY_SPACE},     {0x11, ZVL_KEY_CTRL},
               {0x10, ZVL_KEY_SHIFT},  {0x12, ZVL_KEY_ALT},       {0x58, ZVL_KEY_X},
               {0x43, ZVL_KEY_C},      {0x0D, ZVL_KEY_RETURN},    {0x31, ZVL_KEY_RETURN},
               {0x08, ZVL_KEY_BACKSPACE}, {0x32, ZVL_KEY_BACKSPACE}, {0x1B, ZVL_KEY_ESCAPE},
               {0x41, 0},              {0x33, 0}};
  for (const auto &c : cases) {
    ZVL_ll_keydown(c.vk);
    EXPECT_EQ(ZVL_ll_input_get_keys(), c.bit) << std::hex << c.vk;
    ZVL_ll_keyup(c.vk);
    EXPECT_EQ(ZVL_ll_input_get_keys(), 0u);
  }
}

TEST_F(InputTest, NewBitsOnlyOnTheFirstCallAfterThePress) {
  uint32_t word = 0, newbits = 0;
  ZVL_ll_keydown(0x26);
  ZVL_GetKeys(&word, &newbits);
  EXPECT_EQ(word, ZVL_KEY_UP);
  EXPECT_EQ(newbits, ZVL_KEY_UP);
  ZVL_GetKeys(&word, &newbits);
  EXPECT_EQ(word, ZVL_KEY_UP);
  EXPECT_EQ(newbits, 0u);
  ZVL_GetKeys(nullptr, nullptr);  // still records the word
  ZVL_ll_keyup(0x26);
  ZVL_GetKeys(&word, &newbits);
  EXPECT_EQ(word, 0u);
  EXPECT_EQ(newbits, 0u);
}

TEST_F(InputTest, KeycodesMapSpecialKeysAndPassOthers) {
  struct Case {
    uint32_t vk, code;
  } cases[] = {{0x1B, 0xF000}, {0x26, 0xF001}, {0x28, 0xF002}, {0x25, 0xF003}, {0x27, 0xF004},
               {0x0D, 0xF010}, {0x10, 0xF011}, {0x20, 0xF012}, {0x11, 0xF013}, {0x12, 0xF014},
               {0x08, 0xF020}, {0x2D, 0xF021}, {0x2E, 0xF022}, {0x21, 0xF023}, {0x22, 0xF024},
               {0x24, 0xF025}, {0x23, 0xF026}, {0x14, 0xF027}, {0x09, 0xF028}, {0x70, 0xF030},
               {0x79, 0xF039}, {0x7A, 0xF03A}, {0x7B, 0xF03B}, {0x41, 0x41},   {0x31, 0x31},
               {0x5A, 0x5A},   {0x7C, 0x7C}};
  for (const auto &c : cases) {
    ZVL_ll_keydown(c.vk);
    EXPECT_EQ(ZVL_ll_input_get_keycode(), c.code) << std::hex << c.vk;
    ZVL_ll_keyup(c.vk);
  }
}

TEST_F(InputTest, ChangedFlagSuppressesRepeatsAndRelease) {
  uint32_t changed = 9;
  ZVL_ll_keydown(0x7B);  // F12
  EXPECT_EQ(keycode(&changed), ZVL_KEYCODE_F12);
  EXPECT_EQ(changed, 1u);
  ZVL_ll_keydown(0x7B);  // auto-repeat
  EXPECT_EQ(keycode(&changed), ZVL_KEYCODE_F12);
  EXPECT_EQ(changed, 0u);
  ZVL_ll_keyup(0x7B);
  EXPECT_EQ(keycode(&changed), 0u);
  EXPECT_EQ(changed, 0u);
  ZVL_ll_keydown(0x7B);  // pressed again: a change
  EXPECT_EQ(keycode(&changed), ZVL_KEYCODE_F12);
  EXPECT_EQ(changed, 1u);
}

TEST_F(InputTest, SecondKeyTakesOverAndOnlyItsReleaseClears) {
  uint32_t changed = 0;
  ZVL_ll_keydown(0x5A);  // Z
  EXPECT_EQ(keycode(&changed), 0x5Au);
  EXPECT_EQ(changed, 1u);
  ZVL_ll_keydown(0x58);  // X while Z held
  EXPECT_EQ(keycode(&changed), 0x58u);
  EXPECT_EQ(changed, 1u);
  ZVL_ll_keyup(0x5A);  // releasing Z changes nothing
  EXPECT_EQ(keycode(&changed), 0x58u);
  EXPECT_EQ(changed, 0u);
  ZVL_ll_keyup(0x58);
  EXPECT_EQ(keycode(&changed), 0u);
}

TEST_F(InputTest, DigitOneIsReturnOnTheControllerAndItselfAsKeycode) {
  uint32_t changed = 0, word = 0;
  ZVL_ll_keydown(0x31);
  ZVL_GetKeys(&word, nullptr);
  EXPECT_EQ(word, ZVL_KEY_RETURN);
  EXPECT_EQ(keycode(&changed), 0x31u);
  ZVL_ll_keyup(0x31);
  ZVL_ll_keydown(0x0D);
  ZVL_GetKeys(&word, nullptr);
  EXPECT_EQ(word, ZVL_KEY_RETURN);
  EXPECT_EQ(keycode(&changed), ZVL_KEYCODE_RETURN);
}

// A press and release between two scans (a tap shorter than a frame) is seen by the next scan,
// once, on both the controller word and the keycode; keys pressed but read while still down are
// not seen twice either.
TEST_F(InputTest, ATapBetweenTwoScansIsSeenOnceByTheNextScan) {
  struct Case {
    uint32_t vk, bit, code;
  } cases[] = {{0x1B, ZVL_KEY_ESCAPE, ZVL_KEYCODE_ESCAPE}, {0x26, ZVL_KEY_UP, ZVL_KEYCODE_UP},
               {0x32, ZVL_KEY_BACKSPACE, 0x32},            {0x35, 0, 0x35},
               {0x7B, 0, ZVL_KEYCODE_F12}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.vk);
    ZVL_ll_keydown(c.vk);
    ZVL_ll_keyup(c.vk);
    uint32_t word = 0, newbits = 0, changed = 0;
    ZVL_GetKeys(&word, &newbits);
    EXPECT_EQ(word, c.bit);
    EXPECT_EQ(newbits, c.bit);
    EXPECT_EQ(keycode(&changed), c.code);
    EXPECT_EQ(changed, 1u);
    // The next scan sees the key up, and the keycode's return to none is no change.
    ZVL_GetKeys(&word, &newbits);
    EXPECT_EQ(word, 0u);
    EXPECT_EQ(keycode(&changed), 0u);
    EXPECT_EQ(changed, 0u);
    // A second tap of the same key is a new press.
    ZVL_ll_keydown(c.vk);
    ZVL_ll_keyup(c.vk);
    EXPECT_EQ(keycode(&changed), c.code);
    EXPECT_EQ(changed, 1u);
    ZVL_GetKeys(&word, &newbits);
    EXPECT_EQ(newbits, c.bit);
  }
}

TEST_F(InputTest, APressAlreadySeenIsNotSeenAgainAfterItsRelease) {
  uint32_t word = 0, changed = 0;
  ZVL_ll_keydown(0x1B);
  ZVL_GetKeys(&word, nullptr);
  EXPECT_EQ(word, ZVL_KEY_ESCAPE);
  EXPECT_EQ(keycode(&changed), ZVL_KEYCODE_ESCAPE);
  ZVL_ll_keyup(0x1B);
  ZVL_GetKeys(&word, nullptr);
  EXPECT_EQ(word, 0u);
  EXPECT_EQ(keycode(&changed), 0u);
  EXPECT_EQ(changed, 0u);
  // Two taps between scans: the keycode is the later key, the word has both.
  ZVL_ll_keydown(0x26);
  ZVL_ll_keyup(0x26);
  ZVL_ll_keydown(0x28);
  ZVL_ll_keyup(0x28);
  ZVL_GetKeys(&word, nullptr);
  EXPECT_EQ(word, ZVL_KEY_UP | ZVL_KEY_DOWN);
  EXPECT_EQ(keycode(&changed), ZVL_KEYCODE_DOWN);
  // Resetting the shared input forgets presses no scan has seen.
  ZVL_ll_keydown(0x1B);
  ZVL_ll_keyup(0x1B);
  ZVL_ll_resetinput();
  ZVL_GetKeys(&word, nullptr);
  EXPECT_EQ(word, 0u);
  EXPECT_EQ(keycode(&changed), 0u);
}

// Presses counted per key-down, against the latch's "down or pressed since the last scan". The
// events of a case all come before the first scan; each reader gets the case on its own.
TEST_F(InputTest, PressReadersTakeOnePressPerKeyDownAndLevelReadersSeeTheKeyOnce) {
  struct Case {
    const char *name;
    const char *events;  // '+' Escape down, '-' Escape up
    int presses;         // reads that report a new press, of four in a row
    bool held[2];        // the controller word at the first two reads
  } cases[] = {
      {"tap shorter than a scan", "+-", 1, {true, false}},
      {"press, release, press", "+-+", 2, {true, true}},
      {"double tap", "+-+-", 2, {true, false}},
      {"triple tap", "+-+-+-", 3, {true, false}},
      {"held with auto-repeats", "++++", 1, {true, true}},
      {"repeats, release, press", "+++-+", 2, {true, true}},
  };
  auto apply = [](const char *events) {
    ZVL_ll_resetinput();
    ZVL_input_reset();
    for (const char *e = events; *e; ++e) *e == '+' ? ZVL_ll_keydown(0x1B) : ZVL_ll_keyup(0x1B);
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    int taken = 0, newbits = 0, changes = 0;
    apply(c.events);
    for (int i = 0; i < 4; ++i) taken += ZVL_input_takepress(0x1B) ? 1 : 0;
    apply(c.events);
    for (int i = 0; i < 4; ++i) {
      uint32_t word = 0, pressed = 0;
      ZVL_GetKeys(&word, &pressed);
      if (i < 2) {
        EXPECT_EQ(word, c.held[i] ? ZVL_KEY_ESCAPE : 0u) << "read " << i;
      }
      newbits += pressed == ZVL_KEY_ESCAPE ? 1 : 0;
    }
    apply(c.events);
    for (int i = 0; i < 4; ++i) {
      uint32_t changed = 0;
      const uint32_t code = keycode(&changed);
      if (changed) {
        EXPECT_EQ(code, ZVL_KEYCODE_ESCAPE) << "read " << i;
        ++changes;
      }
    }
    EXPECT_EQ(taken, c.presses);
    EXPECT_EQ(newbits, c.presses);
    EXPECT_EQ(changes, c.presses);
  }
}

// The driver's thread counts presses while the worker takes them: none is lost or taken twice.
TEST_F(InputTest, PressesCountedOnTheDriverThreadAreTakenExactlyOnce) {
  constexpr int kPresses = 200;  // below the count's bound, however slowly the reader goes
  std::atomic<bool> done{false};
  std::thread driver([&] {
    for (int i = 0; i < kPresses; ++i) {
      ZVL_ll_keydown(0x72);
      ZVL_ll_keydown(0x72);  // an auto-repeat in between counts nothing
      ZVL_ll_keyup(0x72);
    }
    done = true;
  });
  int taken = 0;
  for (bool last = false; !last;) {
    last = done.load();
    while (ZVL_input_takepress(0x72)) ++taken;
    // The keycode's presses are taken meanwhile too. Its changed flag is not counted: a release
    // also clears the last keycode read from the driver's thread, which may cross a read.
    uint32_t changed = 0;
    const uint32_t code = keycode(&changed);
    EXPECT_TRUE(code == 0 || code == ZVL_KEYCODE_F3) << code;
  }
  driver.join();
  EXPECT_EQ(taken, kPresses);
}

// The keycode path's own lost press: a key let go and pressed again while another key was the
// last one pressed reads as the same keycode as before, but it is a new press.
TEST_F(InputTest, AKeyPressedAgainBehindAnotherIsAChangeOfTheKeycode) {
  uint32_t changed = 0;
  ZVL_ll_keydown(0x7B);  // F12
  EXPECT_EQ(keycode(&changed), ZVL_KEYCODE_F12);
  ZVL_ll_keydown(0x41);  // A, now the last key pressed
  ZVL_ll_keyup(0x7B);
  ZVL_ll_keydown(0x7B);  // F12 again
  EXPECT_EQ(keycode(&changed), ZVL_KEYCODE_F12);
  EXPECT_EQ(changed, 1u);
  EXPECT_EQ(keycode(&changed), ZVL_KEYCODE_F12);
  EXPECT_EQ(changed, 0u);
}

TEST_F(InputTest, PressingTheSecondKeyOfAHeldBitIsNoNewPressOfIt) {
  uint32_t word = 0, newbits = 0;
  ZVL_ll_keydown(0x0D);  // Return
  ZVL_GetKeys(&word, &newbits);
  EXPECT_EQ(newbits, ZVL_KEY_RETURN);
  ZVL_ll_keydown(0x31);  // '1', the bit's other key
  ZVL_GetKeys(&word, &newbits);
  EXPECT_EQ(word, ZVL_KEY_RETURN);
  EXPECT_EQ(newbits, 0u);
  // With Return let go, '1' pressed again is a new press of the bit.
  ZVL_ll_keyup(0x0D);
  ZVL_ll_keyup(0x31);
  ZVL_GetKeys(&word, &newbits);
  ZVL_ll_keydown(0x31);
  ZVL_GetKeys(&word, &newbits);
  EXPECT_EQ(newbits, ZVL_KEY_RETURN);
}

// A press nobody takes lives through the frame after its own and is gone at that frame's end; a
// key whose presses are being taken keeps the ones still waiting.
TEST_F(InputTest, PressesNobodyTakesAgeAwayAfterAFrame) {
  ZVL_input_agepresses();
  ZVL_ll_keydown(0x72);  // F3, tapped twice
  ZVL_ll_keyup(0x72);
  ZVL_ll_keydown(0x72);
  ZVL_ll_keyup(0x72);
  ZVL_ll_keydown(0x73);  // F4, tapped twice too
  ZVL_ll_keyup(0x73);
  ZVL_ll_keydown(0x73);
  ZVL_ll_keyup(0x73);
  ZVL_input_agepresses();  // the end of the frame of the presses
  EXPECT_TRUE(ZVL_input_takepress(0x73));
  ZVL_input_agepresses();  // the end of the next frame: F3's presses go, F4's second stays
  EXPECT_FALSE(ZVL_input_takepress(0x72));
  EXPECT_TRUE(ZVL_input_takepress(0x73));
  // The keycode's waiting presses (of F4, the last key) age alike.
  ZVL_input_agepresses();
  ZVL_input_agepresses();
  uint32_t changed = 0;
  EXPECT_EQ(keycode(&changed), 0u);
  EXPECT_EQ(changed, 0u);
  // A press made after an ageing is not dropped by the next one.
  ZVL_ll_keydown(0x72);
  ZVL_ll_keyup(0x72);
  ZVL_input_agepresses();
  EXPECT_TRUE(ZVL_input_takepress(0x72));
}

TEST_F(InputTest, MousePositionButtonsAndAreaComeFromTheSharedWords) {
  windowwidth = 640;
  windowheight = 480;
  ZVL_input_reset();  // what ZVL_Initialise does: the area is the client size at that time
  windowwidth = 320;
  g_mouse_x = -7;
  g_mouse_y = 500;
  g_mouse_buttons = 5;
  int32_t x = 0, y = 0, w = 0, h = 0;
  uint32_t buttons = 0;
  ZVL_GetMouse(&x, &y, &buttons);
  EXPECT_EQ(x, -7);
  EXPECT_EQ(y, 500);
  EXPECT_EQ(buttons, 5u);
  ZVL_GetMouseArea(&w, &h);
  EXPECT_EQ(w, 640);
  EXPECT_EQ(h, 480);
  ZVL_GetMouse(nullptr, nullptr, nullptr);  // every pointer may be null
}

TEST_F(InputTest, WheelDirectionIsReportedOnce) {
  g_mouse_z = 3;
  g_mouse_zdir = 1;
  int32_t z = 0, dir = 0;
  ZVL_GetMouseZ(&z, &dir);
  EXPECT_EQ(z, 3);
  EXPECT_EQ(dir, 1);
  ZVL_GetMouseZ(&z, &dir);
  EXPECT_EQ(dir, 0);
}

// A driver whose only device is a joystick in a fixed position.
int g_joystick_present = 0;
int fake_joystick(int32_t *x, int32_t *y, int32_t *z, int32_t *r, uint32_t *buttons) {
  *x = -128;
  *y = 3;
  *z = 0;
  *r = 128;
  *buttons = 0x0011;
  return g_joystick_present;
}
const ZVL_ll_driver kJoystickDriver = {"joystick", nullptr, nullptr, nullptr, nullptr, nullptr,
                                       nullptr,    nullptr, nullptr, fake_joystick, nullptr, nullptr};

TEST_F(InputTest, ControllerTableScansAndPollsEachKindOfRecord) {
  ZVL_ll_setdriver(&kJoystickDriver);
  for (int present : {0, 1}) {
    SCOPED_TRACE(present);
    g_joystick_present = present;
    testing::internal::CaptureStdout();
    const int count = ZVL_input_initcontrollers();
    const std::string printed = testing::internal::GetCapturedStdout();
    ASSERT_EQ(count, 3 + present);
    EXPECT_EQ(ZVL_numcontrollers, count);
    EXPECT_EQ(printed, present ? "joystick found, id: 0\n" : "");
    const uint32_t types[] = {ZVL_CONTROLLER_KEYBOARD, ZVL_CONTROLLER_KEYCODE, ZVL_CONTROLLER_MOUSE,
                              ZVL_CONTROLLER_JOYSTICK};
    for (int i = 0; i < count; ++i) EXPECT_EQ(ZVL_controller[i].type, types[i]) << i;
    EXPECT_EQ(ZVL_controller[count].type, 0u);

    ZVL_ll_keydown(0x26);  // cursor up
    g_mouse_x = 12;
    g_mouse_y = 34;
    g_mouse_buttons = 2;
    ZVL_input_pollcontrollers();
    EXPECT_EQ(ZVL_controller[0].result, ZVL_KEY_UP);
    EXPECT_EQ(ZVL_controller[1].result, ZVL_KEYCODE_UP);
    EXPECT_EQ(ZVL_controller[2].value[0], 12);
    EXPECT_EQ(ZVL_controller[2].value[1], 34);
    EXPECT_EQ(ZVL_controller[2].result, 2u);
    if (present) {
      EXPECT_EQ(ZVL_controller[3].value[0], -128);
      EXPECT_EQ(ZVL_controller[3].value[1], 3);
      EXPECT_EQ(ZVL_controller[3].value[3], 128);
      EXPECT_EQ(ZVL_controller[3].result, 0x0011u);
    }
    // The poll took the newly-pressed bit and the changed flag.
    uint32_t word = 0, newbits = 0, changed = 0;
    ZVL_GetKeys(&word, &newbits);
    EXPECT_EQ(word, ZVL_KEY_UP);
    EXPECT_EQ(newbits, 0u);
    ZVL_GetKeycode(nullptr, &changed);
    EXPECT_EQ(changed, 0u);
    ZVL_ll_keyup(0x26);
    ZVL_input_reset();
  }
  ZVL_ll_setdriver(nullptr);

  // Without a driver the joystick reads as zeros.
  int32_t x = 1, y = 1, z = 1, r = 1;
  uint32_t buttons = 1;
  ZVL_ll_input_getjoypad(&x, &y, &z, &r, &buttons);
  EXPECT_EQ(x | y | z | r, 0);
  EXPECT_EQ(buttons, 0u);
}

TEST_F(InputTest, KeyControllerRowsAreStoredAndOthersRefused) {
  uint32_t keys[16];
  for (uint32_t i = 0; i < 16; ++i) keys[i] = 0x41 + i;
  ZVL_SetKeyController(7, keys);
  ZVL_SetKeyController(8, keys);
  ZVL_SetKeyController(-1, keys);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(ZVL_controllerkeys[7][i], 0x41u + i);
  for (int row = 0; row < 7; ++row) EXPECT_EQ(ZVL_controllerkeys[row][0], 0u);
}

}  // namespace
