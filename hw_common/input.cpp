// The controller word with its newly pressed bits and the keycode with its changed flag, built
// from the key table the driver keeps; the mouse words. Level reads (held) see a key down now or
// pressed since the last scan; press reads take one counted press per key-down, so a key let go
// and pressed again between two scans is two presses, not one.
#include "hw_common/input.h"

#include <cstdio>

#include "hw_common/zvl_ll.h"

uint32_t ZVL_input_prevkey = 0;
std::atomic<uint32_t> ZVL_input_prevkeycode{0};
uint32_t g_key_input = 0;

namespace {

struct InputState {
  int32_t mousex = 0, mousey = 0;
  uint32_t mousebuttons = 0;
  int32_t mousez = 0, mousezdir = 0;
  int32_t mousewidth = 0, mouseheight = 0;
  // Per key, for the ageing of counted presses: 1 once a reader took one of its presses since the
  // last ageing, and how many presses waited at that ageing.
  uint8_t taken[256] = {};
  uint32_t waiting[256] = {};
  // The same for the keycode's presses.
  bool codetaken = false;
  uint32_t codewaiting = 0;
};
InputState input;

struct ControllerKey {
  uint32_t bit;
  uint8_t vk1, vk2;  // vk2 0 when the bit has one key
};

constexpr ControllerKey kControllerKeys[] = {
    {0x0001, 0x26, 0},    {0x0002, 0x28, 0},    {0x0004, 0x25, 0},    {0x0008, 0x27, 0},
    {0x0010, 0x20, 0},    {0x0020, 0x11, 0},    {0x0040, 0x10, 0},    {0x0080, 0x12, 0},
    {0x0100, 0x58, 0},    {0x0400, 0x43, 0},    {0x1000, 0x0D, 0x31}, {0x2000, 0x08, 0x32},
    {0x8000, 0x1B, 0},
};

struct SpecialKey {
  uint8_t vk;
  uint16_t code;
};

constexpr SpecialKey kSpecialKeys[] = {
    {0x1B, 0xF000}, {0x26, 0xF001}, {0x28, 0xF002}, {0x25, 0xF003}, {0x27, 0xF004},
    {0x0D, 0xF010}, {0x10, 0xF011}, {0x20, 0xF012}, {0x11, 0xF013}, {0x12, 0xF014},
    {0x08, 0xF020}, {0x2D, 0xF021}, {0x2E, 0xF022}, {0x21, 0xF023}, {0x22, 0xF024},
    {0x24, 0xF025}, {0x23, 0xF026}, {0x14, 0xF027}, {0x09, 0xF028},
};

// Down now, or pressed since the last scan (the latch is taken either way: this scan has seen it).
bool key_seen(uint8_t vk) {
  const bool latched = ZVL_keylatch[vk].exchange(0) != 0;
  return ZVL_keys[vk] != 0 || latched;
}

uint32_t keycode_of(uint32_t vk) {
  if (vk >= 0x70 && vk <= 0x7B) return ZVL_KEYCODE_F1 + (vk - 0x70);
  for (const auto &k : kSpecialKeys)
    if (k.vk == vk) return k.code;
  return vk;
}

// The keycode: the key down now, or, while a press of the last key pressed waits, that key; each
// read takes one waiting press (*pressed), so a key pressed twice before a read is read twice.
// *released is set when the key read is not down now as far as this press goes: it was let go
// already, or it is pressed again after this press.
uint32_t read_keycode(bool *pressed, bool *released) {
  uint32_t state = g_keycodestate.load();
  while ((state >> 16) != 0 && !g_keycodestate.compare_exchange_weak(state, state - (1u << 16))) {
  }
  const uint32_t count = state >> 16, last = state & 0xFF, down = (state >> 8) & 0xFF;
  if (count != 0) input.codetaken = true;
  *pressed = count != 0;
  *released = count != 0 && (down != last || count > 1);
  return keycode_of(*released ? last : down);
}

// The controller word: a bit is on while one of its keys is down or was pressed since the last
// read. *pressedbits gets the bits with a counted press taken by this read, one per press, even
// when the key is up again by now (a second quick press).
uint32_t read_word(uint32_t *pressedbits) {
  uint32_t word = 0, pressed = 0;
  for (const auto &k : kControllerKeys) {
    // Both keys of a bit are read, so both latches and both keys' presses are taken.
    const bool press1 = ZVL_input_takepress(k.vk1);
    const bool press2 = k.vk2 != 0 && ZVL_input_takepress(k.vk2);
    const bool first = key_seen(k.vk1);
    const bool second = k.vk2 != 0 && key_seen(k.vk2);
    if (first || second) word |= k.bit;
    // A press of one key of a bit while the other has held the bit since the last read is no new
    // press of the bit.
    const bool heldon = (ZVL_input_prevkey & k.bit) != 0;
    const bool held1 = heldon && ZVL_keys[k.vk1] != 0 && !press1;
    const bool held2 = heldon && k.vk2 != 0 && ZVL_keys[k.vk2] != 0 && !press2;
    if ((press1 && !held2) || (press2 && !held1)) pressed |= k.bit;
  }
  *pressedbits = pressed;
  return word;
}

}  // namespace

bool ZVL_input_takepress(uint32_t vk) {
  vk &= 0xFF;
  uint32_t n = ZVL_keypresses[vk].load();
  while (n != 0 && !ZVL_keypresses[vk].compare_exchange_weak(n, n - 1)) {
  }
  if (n == 0) return false;
  input.taken[vk] = 1;
  return true;
}

void ZVL_input_agepresses() {
  for (uint32_t vk = 0; vk < 256; ++vk) {
    const uint32_t old = input.taken[vk] ? 0 : input.waiting[vk];
    uint32_t n = ZVL_keypresses[vk].load();
    // The presses that waited at the last ageing are the oldest: those go, later ones stay.
    while (old != 0 && n != 0 && !ZVL_keypresses[vk].compare_exchange_weak(n, n > old ? n - old : 0)) {
    }
    input.taken[vk] = 0;
    input.waiting[vk] = ZVL_keypresses[vk].load();
  }
  // The keycode's presses likewise (a layout that reads no keycode leaves them to age: a key wait's
  // release test must not find a pile of old presses there).
  const uint32_t oldcodes = input.codetaken ? 0 : input.codewaiting;
  uint32_t state = g_keycodestate.load();
  for (;;) {
    const uint32_t count = state >> 16;
    if (oldcodes == 0 || count == 0) break;
    const uint32_t left = count > oldcodes ? count - oldcodes : 0;
    if (g_keycodestate.compare_exchange_weak(state, (state & 0xFFFFu) | left << 16)) break;
  }
  input.codetaken = false;
  input.codewaiting = g_keycodestate.load() >> 16;
}

uint32_t ZVL_ll_input_get_keys() {
  uint32_t pressed = 0;
  const uint32_t word = read_word(&pressed);
  g_key_input = word;
  return word;
}

uint32_t ZVL_ll_input_get_keycode() {
  bool pressed = false, released = false;
  return read_keycode(&pressed, &released);
}

void ZVL_GetKeys(uint32_t *word, uint32_t *newbits) {
  uint32_t pressed = 0;
  const uint32_t now = read_word(&pressed);
  g_key_input = now;
  if (word) *word = now;
  if (newbits) *newbits = pressed;
  ZVL_input_prevkey = now;
}

void ZVL_GetKeycode(uint32_t *keycode, uint32_t *changed) {
  bool pressed = false, released = false;
  const uint32_t now = read_keycode(&pressed, &released);
  if (keycode) *keycode = now;
  // Every press read is a change, even of the key read last time (let go and pressed again since).
  *changed = pressed || now != ZVL_input_prevkeycode ? 1 : 0;
  // A tap read after its release: the next read of no key is no change, as after a release
  // seen while the key was down.
  ZVL_input_prevkeycode = released ? 0 : now;
}

void ZVL_ll_input_get_mouse_pos(int32_t *x, int32_t *y, uint32_t *buttons) {
  if (x) *x = g_mouse_x;
  if (y) *y = g_mouse_y;
  if (buttons) *buttons = g_mouse_buttons;
}

void ZVL_ll_input_get_mouse_posz(int32_t *z, int32_t *direction) {
  if (z) *z = g_mouse_z;
  const int32_t dir = g_mouse_zdir.exchange(0);
  if (direction) *direction = dir;
}

void ZVL_ll_input_get_mouse_area(int32_t *width, int32_t *height) {
  if (width) *width = windowwidth;
  if (height) *height = windowheight;
}

void ZVL_ll_input_getjoypad(int32_t *x, int32_t *y, int32_t *z, int32_t *r, uint32_t *buttons) {
  int32_t axes[4] = {0, 0, 0, 0};
  uint32_t word = 0;
  const ZVL_ll_driver *driver = ZVL_ll_getdriver();
  if (!driver || !driver->joystick_read ||
      !driver->joystick_read(&axes[0], &axes[1], &axes[2], &axes[3], &word)) {
    axes[0] = axes[1] = axes[2] = axes[3] = 0;
    word = 0;
  }
  if (x) *x = axes[0];
  if (y) *y = axes[1];
  if (z) *z = axes[2];
  if (r) *r = axes[3];
  if (buttons) *buttons = word;
}

void ZVL_GetMouse(int32_t *x, int32_t *y, uint32_t *buttons) {
  ZVL_ll_input_get_mouse_pos(&input.mousex, &input.mousey, &input.mousebuttons);
  if (x) *x = input.mousex;
  if (y) *y = input.mousey;
  if (buttons) *buttons = input.mousebuttons;
}

void ZVL_GetMouseZ(int32_t *z, int32_t *direction) {
  ZVL_ll_input_get_mouse_posz(&input.mousez, &input.mousezdir);
  if (z) *z = input.mousez;
  if (direction) *direction = input.mousezdir;
}

void ZVL_GetMouseArea(int32_t *width, int32_t *height) {
  if (width) *width = input.mousewidth;
  if (height) *height = input.mouseheight;
}

void ZVL_input_reset() {
  input = InputState{};
  ZVL_input_prevkey = 0;
  ZVL_input_prevkeycode = 0;
  g_key_input = 0;
  ZVL_ll_input_get_mouse_area(&input.mousewidth, &input.mouseheight);
  ZVL_numcontrollers = 0;
  for (auto &record : ZVL_controller) record = ZVL_Controller{};
  for (auto &row : ZVL_controllerkeys)
    for (auto &key : row) key = 0;
}

// ---- Controller table ----

ZVL_Controller ZVL_controller[ZVL_MAXCONTROLLERS];
int ZVL_numcontrollers = 0;
uint32_t ZVL_controllerkeys[ZVL_MAXCONTROLLERS][16];

int ZVL_ll_input_scancontrollers() {
  for (auto &record : ZVL_controller) record = ZVL_Controller{};
  ZVL_controller[0].type = ZVL_CONTROLLER_KEYBOARD;
  ZVL_controller[1].type = ZVL_CONTROLLER_KEYCODE;
  ZVL_controller[2].type = ZVL_CONTROLLER_MOUSE;
  int count = 3;
  // The drivers expose one joystick, the first: it gets one record (probing it four times over
  // would only give four records reading the same stick).
  const ZVL_ll_driver *driver = ZVL_ll_getdriver();
  int32_t axis = 0;
  uint32_t word = 0;
  if (driver && driver->joystick_read && driver->joystick_read(&axis, &axis, &axis, &axis, &word)) {
    ZVL_controller[count++].type = ZVL_CONTROLLER_JOYSTICK;
    std::printf("joystick found, id: %d\n", 0);
    std::fflush(stdout);
  }
  return count;
}

int ZVL_input_initcontrollers() {
  ZVL_numcontrollers = ZVL_ll_input_scancontrollers();
  return ZVL_numcontrollers;
}

void ZVL_SetKeyController(int controller, const uint32_t *keys) {
  if (controller < 0 || controller >= ZVL_MAXCONTROLLERS || keys == nullptr) return;
  for (int i = 0; i < 16; ++i) ZVL_controllerkeys[controller][i] = keys[i];
}

void ZVL_input_pollcontrollers() {
  for (int i = 0; i < ZVL_numcontrollers && i < ZVL_MAXCONTROLLERS; ++i) {
    ZVL_Controller &record = ZVL_controller[i];
    switch (record.type) {
      case ZVL_CONTROLLER_KEYBOARD:
        ZVL_GetKeys(&record.result, nullptr);
        break;
      case ZVL_CONTROLLER_JOYSTICK:
        ZVL_ll_input_getjoypad(&record.value[0], &record.value[1], &record.value[2], &record.value[3],
                               &record.result);
        break;
      case ZVL_CONTROLLER_KEYCODE: {
        uint32_t changed = 0;
        ZVL_GetKeycode(&record.result, &changed);
        break;
      }
      case ZVL_CONTROLLER_MOUSE:
        ZVL_GetMouse(&record.value[0], &record.value[1], &record.result);
        break;
      default:
        break;
    }
  }
}
