// Keyboard, mouse and joystick input of the SDL driver. Key events are translated to Windows
// virtual-key codes through one table and then handled as the window procedure handles
// WM_KEYDOWN / WM_KEYUP (through ZVL_ll_keydown / ZVL_ll_keyup). The joystick state is written by
// the UI thread from SDL's events and read by the worker, so it is kept in atomics.
#include "hw_sdl/sdl_input.h"

#include <SDL.h>

#include <atomic>

#include "hw_common/pad.h"
#include "hw_common/zvl_ll.h"

namespace {

struct ScancodeKey {
  SDL_Scancode scancode;
  uint8_t vk;
};

// Windows virtual-key codes of the keys by position. Letters appear too: they are used when the
// layout gives a key no Latin letter (a Cyrillic layout, say), where Windows also falls back to
// the US position.
constexpr ScancodeKey kScancodeKeys[] = {
    {SDL_SCANCODE_RETURN, 0x0D},       {SDL_SCANCODE_ESCAPE, 0x1B},
    {SDL_SCANCODE_BACKSPACE, 0x08},    {SDL_SCANCODE_TAB, 0x09},
    {SDL_SCANCODE_SPACE, 0x20},        {SDL_SCANCODE_MINUS, 0xBD},
    {SDL_SCANCODE_EQUALS, 0xBB},       {SDL_SCANCODE_LEFTBRACKET, 0xDB},
    {SDL_SCANCODE_RIGHTBRACKET, 0xDD}, {SDL_SCANCODE_BACKSLASH, 0xDC},
    {SDL_SCANCODE_NONUSHASH, 0xDC},    {SDL_SCANCODE_SEMICOLON, 0xBA},
    {SDL_SCANCODE_APOSTROPHE, 0xDE},   {SDL_SCANCODE_GRAVE, 0xC0},
    {SDL_SCANCODE_COMMA, 0xBC},        {SDL_SCANCODE_PERIOD, 0xBE},
    {SDL_SCANCODE_SLASH, 0xBF},        {SDL_SCANCODE_CAPSLOCK, 0x14},
    {SDL_SCANCODE_PRINTSCREEN, 0x2C},  {SDL_SCANCODE_SCROLLLOCK, 0x91},
    {SDL_SCANCODE_PAUSE, 0x13},        {SDL_SCANCODE_INSERT, 0x2D},
    {SDL_SCANCODE_HOME, 0x24},         {SDL_SCANCODE_PAGEUP, 0x21},
    {SDL_SCANCODE_DELETE, 0x2E},       {SDL_SCANCODE_END, 0x23},
    {SDL_SCANCODE_PAGEDOWN, 0x22},     {SDL_SCANCODE_RIGHT, 0x27},
    {SDL_SCANCODE_LEFT, 0x25},         {SDL_SCANCODE_DOWN, 0x28},
    {SDL_SCANCODE_UP, 0x26},           {SDL_SCANCODE_NUMLOCKCLEAR, 0x90},
    {SDL_SCANCODE_KP_DIVIDE, 0x6F},    {SDL_SCANCODE_KP_MULTIPLY, 0x6A},
    {SDL_SCANCODE_KP_MINUS, 0x6D},     {SDL_SCANCODE_KP_PLUS, 0x6B},
    {SDL_SCANCODE_KP_ENTER, 0x0D},     {SDL_SCANCODE_KP_0, 0x60},
    {SDL_SCANCODE_KP_PERIOD, 0x6E},    {SDL_SCANCODE_NONUSBACKSLASH, 0xE2},
    {SDL_SCANCODE_APPLICATION, 0x5D},  {SDL_SCANCODE_MENU, 0x5D},
    {SDL_SCANCODE_HELP, 0x2F},         {SDL_SCANCODE_SELECT, 0x29},
    {SDL_SCANCODE_EXECUTE, 0x2B},      {SDL_SCANCODE_CLEAR, 0x0C},
    {SDL_SCANCODE_SEPARATOR, 0x6C},    {SDL_SCANCODE_MUTE, 0xAD},
    {SDL_SCANCODE_VOLUMEDOWN, 0xAE},   {SDL_SCANCODE_VOLUMEUP, 0xAF},
    {SDL_SCANCODE_AUDIONEXT, 0xB0},    {SDL_SCANCODE_AUDIOPREV, 0xB1},
    {SDL_SCANCODE_AUDIOSTOP, 0xB2},    {SDL_SCANCODE_AUDIOPLAY, 0xB3},
    {SDL_SCANCODE_AUDIOMUTE, 0xAD},    {SDL_SCANCODE_SLEEP, 0x5F},
    {SDL_SCANCODE_LCTRL, 0x11},        {SDL_SCANCODE_RCTRL, 0x11},
    {SDL_SCANCODE_LSHIFT, 0x10},       {SDL_SCANCODE_RSHIFT, 0x10},
    {SDL_SCANCODE_LALT, 0x12},         {SDL_SCANCODE_RALT, 0x12},
    {SDL_SCANCODE_LGUI, 0x5B},         {SDL_SCANCODE_RGUI, 0x5C},
};

struct SdlInput {
  // Per physical key: the virtual-key code it went down with, 0 while it is up. Key events come
  // only on the UI thread.
  uint8_t held[SDL_NUM_SCANCODES] = {};
  // Per virtual-key code: how many physical keys hold it.
  uint8_t holders[256] = {};
  // The first joystick, written by the UI thread, read by the worker.
  std::atomic<int> joy_present{0};
  std::atomic<int32_t> joy_axes[4] = {};
  std::atomic<uint32_t> joy_buttons{0};
};
SdlInput sdlinput;

uint32_t vkey_by_position(int scancode) {
  if (scancode >= SDL_SCANCODE_A && scancode <= SDL_SCANCODE_Z)
    return 0x41 + static_cast<uint32_t>(scancode - SDL_SCANCODE_A);
  // SDL orders the main row 1 ... 9, 0.
  if (scancode >= SDL_SCANCODE_1 && scancode <= SDL_SCANCODE_9)
    return 0x31 + static_cast<uint32_t>(scancode - SDL_SCANCODE_1);
  if (scancode == SDL_SCANCODE_0) return 0x30;
  if (scancode >= SDL_SCANCODE_F1 && scancode <= SDL_SCANCODE_F12)
    return 0x70 + static_cast<uint32_t>(scancode - SDL_SCANCODE_F1);
  if (scancode >= SDL_SCANCODE_F13 && scancode <= SDL_SCANCODE_F24)
    return 0x7C + static_cast<uint32_t>(scancode - SDL_SCANCODE_F13);
  // The keypad digits as with Num Lock on: 1 ... 9 then 0, like the main row.
  if (scancode >= SDL_SCANCODE_KP_1 && scancode <= SDL_SCANCODE_KP_9)
    return 0x61 + static_cast<uint32_t>(scancode - SDL_SCANCODE_KP_1);
  for (const auto &k : kScancodeKeys)
    if (k.scancode == scancode) return k.vk;
  return 0;
}

bool valid_scancode(int scancode) { return scancode > 0 && scancode < SDL_NUM_SCANCODES; }

}  // namespace

uint32_t sdl_vkey(int scancode, int32_t keycode) {
  if (keycode >= 'a' && keycode <= 'z') return 0x41 + static_cast<uint32_t>(keycode - 'a');
  return vkey_by_position(scancode);
}

int sdl_scancode(const char *name) { return static_cast<int>(SDL_GetScancodeFromName(name)); }

int32_t sdl_keycode(const char *name) { return static_cast<int32_t>(SDL_GetKeyFromName(name)); }

void sdl_keydown(int scancode, uint32_t vk, int repeat) {
  vk &= 0xFF;
  if (vk == 0 || !valid_scancode(scancode)) return;
  const uint8_t held = sdlinput.held[scancode];
  if (held != 0) {
    // Auto-repeat: the same code again. The key table has it down already, so it counts no new
    // press; it only makes the key the last one pressed again (the keycode path relies on that:
    // a key held on through another key's tap is the keycode again at its next repeat).
    ZVL_ll_keydown(held);
    return;
  }
  (void)repeat;  // a repeat of a key we never saw go down (it went down elsewhere) is a first press
  sdlinput.held[scancode] = static_cast<uint8_t>(vk);
  if (sdlinput.holders[vk] < 255) ++sdlinput.holders[vk];
  ZVL_ll_keydown(vk);
}

void sdl_keyup(int scancode) {
  if (!valid_scancode(scancode)) return;
  const uint8_t vk = sdlinput.held[scancode];
  if (vk == 0) return;
  sdlinput.held[scancode] = 0;
  if (sdlinput.holders[vk] > 0) --sdlinput.holders[vk];
  if (sdlinput.holders[vk] == 0) ZVL_ll_keyup(vk);
}

void sdl_releasekeys() {
  for (int sc = 1; sc < SDL_NUM_SCANCODES; ++sc)
    if (sdlinput.held[sc] != 0) sdl_keyup(sc);
  ZVL_ll_droplatches();
}

void sdl_mousebutton(int button, int down) {
  uint32_t bit = 0;
  if (button == SDL_BUTTON_LEFT) bit = 1;
  else if (button == SDL_BUTTON_RIGHT) bit = 2;
  else if (button == SDL_BUTTON_MIDDLE) bit = 4;
  if (bit == 0) return;
  if (down)
    g_mouse_buttons.fetch_or(bit);
  else
    g_mouse_buttons.fetch_and(~bit);
}

void sdl_mousewheel(int32_t y) {
  // One step per notification, whatever its size.
  if (y < 0) {
    g_mouse_z.fetch_sub(1);
    g_mouse_zdir = -1;
  } else if (y > 0) {
    g_mouse_z.fetch_add(1);
    g_mouse_zdir = 1;
  } else {
    g_mouse_zdir = 0;
  }
}

int32_t sdl_joystick_axis(int32_t raw) {
  // Windows reports 0..65535; the read takes (position - 0x7FFF) >> 8.
  const int32_t position = raw + 32768;
  return (position - 0x7FFF) >> 8;
}

uint32_t sdl_joystick_buttonword(uint32_t mask) {
  static constexpr uint32_t kBits[8] = {0x0010, 0x0020, 0x0040, 0x0080, 0x0100, 0x0400, 0x1000, 0x2000};
  uint32_t word = 0;
  for (int i = 0; i < 8; ++i)
    if (mask & (1u << i)) word |= kBits[i];
  return word;
}

void sdl_joystick_store(int present, const int16_t axes[4], uint32_t mask) {
  for (int i = 0; i < 4; ++i) sdlinput.joy_axes[i].store(present ? axes[i] : 0, std::memory_order_relaxed);
  sdlinput.joy_buttons.store(present ? mask : 0, std::memory_order_relaxed);
  sdlinput.joy_present.store(present ? 1 : 0, std::memory_order_release);
}

int sdl_joystick_read(int32_t *x, int32_t *y, int32_t *z, int32_t *r, uint32_t *buttons) {
  const int present = sdlinput.joy_present.load(std::memory_order_acquire);
  int32_t *out[4] = {x, y, z, r};
  for (int i = 0; i < 4; ++i)
    if (out[i]) *out[i] = present ? sdl_joystick_axis(sdlinput.joy_axes[i].load(std::memory_order_relaxed)) : 0;
  if (buttons) *buttons = present ? sdl_joystick_buttonword(sdlinput.joy_buttons.load(std::memory_order_relaxed)) : 0;
  return present;
}

uint32_t sdl_pad_buttonword(uint32_t mask, int16_t leftx, int16_t lefty) {
  static constexpr struct {
    SDL_GameControllerButton button;
    uint32_t bit;
  } kPadButtons[] = {
      {SDL_CONTROLLER_BUTTON_A, ZVL_PAD_A},
      {SDL_CONTROLLER_BUTTON_B, ZVL_PAD_B},
      {SDL_CONTROLLER_BUTTON_X, ZVL_PAD_X},
      {SDL_CONTROLLER_BUTTON_Y, ZVL_PAD_Y},
      {SDL_CONTROLLER_BUTTON_BACK, ZVL_PAD_BACK},
      {SDL_CONTROLLER_BUTTON_GUIDE, ZVL_PAD_GUIDE},
      {SDL_CONTROLLER_BUTTON_START, ZVL_PAD_START},
      {SDL_CONTROLLER_BUTTON_LEFTSTICK, ZVL_PAD_LEFTSTICK},
      {SDL_CONTROLLER_BUTTON_RIGHTSTICK, ZVL_PAD_RIGHTSTICK},
      {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, ZVL_PAD_LEFTSHOULDER},
      {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, ZVL_PAD_RIGHTSHOULDER},
      {SDL_CONTROLLER_BUTTON_DPAD_UP, ZVL_PAD_UP},
      {SDL_CONTROLLER_BUTTON_DPAD_DOWN, ZVL_PAD_DOWN},
      {SDL_CONTROLLER_BUTTON_DPAD_LEFT, ZVL_PAD_LEFT},
      {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, ZVL_PAD_RIGHT},
  };
  constexpr int16_t kStickHalf = 16384;
  uint32_t word = 0;
  for (const auto &b : kPadButtons)
    if (mask & (1u << b.button)) word |= b.bit;
  if (leftx <= -kStickHalf) word |= ZVL_PAD_LEFT;
  if (leftx >= kStickHalf) word |= ZVL_PAD_RIGHT;
  if (lefty <= -kStickHalf) word |= ZVL_PAD_UP;  // SDL's y grows downwards
  if (lefty >= kStickHalf) word |= ZVL_PAD_DOWN;
  return word;
}

void sdl_input_reset() {
  for (auto &h : sdlinput.held) h = 0;
  for (auto &h : sdlinput.holders) h = 0;
  const int16_t centre[4] = {0, 0, 0, 0};
  sdl_joystick_store(0, centre, 0);
}
