// Input: the controller word with its newly-pressed bits and the keycode with its changed flag,
// built from the key table the driver keeps; mouse words and the controller table.
#pragma once

#include <atomic>
#include <cstdint>

// Controller word bits.
constexpr uint32_t ZVL_KEY_UP = 0x0001;
constexpr uint32_t ZVL_KEY_DOWN = 0x0002;
constexpr uint32_t ZVL_KEY_LEFT = 0x0004;
constexpr uint32_t ZVL_KEY_RIGHT = 0x0008;
constexpr uint32_t ZVL_KEY_SPACE = 0x0010;
constexpr uint32_t ZVL_KEY_CTRL = 0x0020;
constexpr uint32_t ZVL_KEY_SHIFT = 0x0040;
constexpr uint32_t ZVL_KEY_ALT = 0x0080;
constexpr uint32_t ZVL_KEY_X = 0x0100;
constexpr uint32_t ZVL_KEY_C = 0x0400;
constexpr uint32_t ZVL_KEY_RETURN = 0x1000;
constexpr uint32_t ZVL_KEY_BACKSPACE = 0x2000;
constexpr uint32_t ZVL_KEY_ESCAPE = 0x8000;

// Special keycodes.
constexpr uint32_t ZVL_KEYCODE_ESCAPE = 0xF000;
constexpr uint32_t ZVL_KEYCODE_UP = 0xF001;
constexpr uint32_t ZVL_KEYCODE_DOWN = 0xF002;
constexpr uint32_t ZVL_KEYCODE_LEFT = 0xF003;
constexpr uint32_t ZVL_KEYCODE_RIGHT = 0xF004;
constexpr uint32_t ZVL_KEYCODE_RETURN = 0xF010;
constexpr uint32_t ZVL_KEYCODE_SHIFT = 0xF011;
constexpr uint32_t ZVL_KEYCODE_SPACE = 0xF012;
constexpr uint32_t ZVL_KEYCODE_CTRL = 0xF013;
constexpr uint32_t ZVL_KEYCODE_ALT = 0xF014;
constexpr uint32_t ZVL_KEYCODE_BACKSPACE = 0xF020;
constexpr uint32_t ZVL_KEYCODE_INSERT = 0xF021;
constexpr uint32_t ZVL_KEYCODE_DELETE = 0xF022;
constexpr uint32_t ZVL_KEYCODE_PAGEUP = 0xF023;
constexpr uint32_t ZVL_KEYCODE_PAGEDOWN = 0xF024;
constexpr uint32_t ZVL_KEYCODE_HOME = 0xF025;
constexpr uint32_t ZVL_KEYCODE_END = 0xF026;
constexpr uint32_t ZVL_KEYCODE_CAPSLOCK = 0xF027;
constexpr uint32_t ZVL_KEYCODE_TAB = 0xF028;
constexpr uint32_t ZVL_KEYCODE_F1 = 0xF030;
constexpr uint32_t ZVL_KEYCODE_F2 = 0xF031;
constexpr uint32_t ZVL_KEYCODE_F3 = 0xF032;
constexpr uint32_t ZVL_KEYCODE_F4 = 0xF033;
constexpr uint32_t ZVL_KEYCODE_F5 = 0xF034;
constexpr uint32_t ZVL_KEYCODE_F6 = 0xF035;
constexpr uint32_t ZVL_KEYCODE_F7 = 0xF036;
constexpr uint32_t ZVL_KEYCODE_F8 = 0xF037;
constexpr uint32_t ZVL_KEYCODE_F9 = 0xF038;
constexpr uint32_t ZVL_KEYCODE_F10 = 0xF039;
constexpr uint32_t ZVL_KEYCODE_F11 = 0xF03A;
constexpr uint32_t ZVL_KEYCODE_F12 = 0xF03B;

// The controller word (a bit is on while one of its keys is down, or was pressed since the last
// read) and its newly pressed bits: one per counted press of the bit's keys, so a key let go and
// pressed again before this read gives its bit again even when the word no longer has it. A press
// of one key of a two-key bit (Return and '1', Backspace and '2') while the other holds the bit
// is no new press of it.
void ZVL_GetKeys(uint32_t *word, uint32_t *newbits);
// The keycode of the last key pressed while it is held, and whether it changed since the last
// read. Each read takes one counted press of the last key pressed: a key tapped between two reads
// is read once, a key tapped twice is read (and changed) at each of the next two reads.
void ZVL_GetKeycode(uint32_t *keycode, uint32_t *changed);
void ZVL_GetMouse(int32_t *x, int32_t *y, uint32_t *buttons);
void ZVL_GetMouseZ(int32_t *z, int32_t *direction);
void ZVL_GetMouseArea(int32_t *width, int32_t *height);

uint32_t ZVL_ll_input_get_keys();
uint32_t ZVL_ll_input_get_keycode();
void ZVL_ll_input_get_mouse_pos(int32_t *x, int32_t *y, uint32_t *buttons);
void ZVL_ll_input_get_mouse_posz(int32_t *z, int32_t *direction);
// The area the pointer moves in: this layer reports the client size at the time of asking.
void ZVL_ll_input_get_mouse_area(int32_t *width, int32_t *height);
// The first joystick: axes -128..128 and the button word; all 0 when none answers.
void ZVL_ll_input_getjoypad(int32_t *x, int32_t *y, int32_t *z, int32_t *r, uint32_t *buttons);
// Fills the controller table's records (keyboard, keycode, mouse, then one per joystick found)
// and returns their count.
int ZVL_ll_input_scancontrollers();

// Controller table: uniform records over the keyboard, keycode, mouse and joysticks.
constexpr uint32_t ZVL_CONTROLLER_KEYBOARD = 1;
constexpr uint32_t ZVL_CONTROLLER_JOYSTICK = 2;
constexpr uint32_t ZVL_CONTROLLER_KEYCODE = 3;
constexpr uint32_t ZVL_CONTROLLER_MOUSE = 4;
constexpr int ZVL_MAXCONTROLLERS = 8;

struct ZVL_Controller {
  uint32_t type;
  int32_t value[4];  // joystick: x, y, z, rudder; mouse: x, y
  uint32_t result;   // controller word, joystick button word, keycode or mouse buttons
};
extern ZVL_Controller ZVL_controller[ZVL_MAXCONTROLLERS];
extern int ZVL_numcontrollers;
extern uint32_t ZVL_controllerkeys[ZVL_MAXCONTROLLERS][16];

int ZVL_input_initcontrollers();
// Copies 16 key codes into row `controller` (0-7); other rows are refused.
void ZVL_SetKeyController(int controller, const uint32_t *keys);
void ZVL_input_pollcontrollers();

// Previous values kept by ZVL_GetKeys / ZVL_GetKeycode for the whole process.
extern uint32_t ZVL_input_prevkey;
extern std::atomic<uint32_t> ZVL_input_prevkeycode;  // also cleared by the key-up handling
extern uint32_t g_key_input;

// Takes one counted press of a key (a virtual-key code; ZVL_keypresses): true when one waited.
// The readers of a new press use it; the level readers use the latch and leave the count alone.
bool ZVL_input_takepress(uint32_t vk);
// At the end of a frame: the counted presses that already waited at the last call, of keys whose
// presses no reader has taken since, are dropped (nobody reads that key now, and a press must not
// fire much later when somebody does). The keycode's presses age alike.
void ZVL_input_agepresses();

// Puts the input layer back to its start-up state and records the mouse area (ZVL_Initialise).
void ZVL_input_reset();
