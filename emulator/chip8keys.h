// Key layouts of the keypad: the designed one (cursor keys, digits, Q-Y and the controller keys,
// with the letter and digit hot keys) and the 4x4 block most players know:
//
//   1 2 3 4        keypad 1 2 3 C
//   Q W E R               4 5 6 D
//   A S D F               7 8 9 E
//   Z X C V               A 0 B F
//
// in which any number of keys count at once and the emulator's own keys are function keys and
// keys outside the block. Either layout takes a remapping: a host key per keypad key, chosen in the
// settings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

constexpr int CHIP8_LAYOUT_DESIGNED = 0;
constexpr int CHIP8_LAYOUT_KEYPAD = 1;

// Virtual-key codes of the keys outside both keypad blocks used by the emulator.
constexpr uint32_t CHIP8_VK_TAB = 0x09;
constexpr uint32_t CHIP8_VK_PAGEUP = 0x21;
constexpr uint32_t CHIP8_VK_PAGEDOWN = 0x22;
constexpr uint32_t CHIP8_VK_END = 0x23;
constexpr uint32_t CHIP8_VK_HOME = 0x24;
constexpr uint32_t CHIP8_VK_INSERT = 0x2D;
constexpr uint32_t CHIP8_VK_DELETE = 0x2E;
constexpr uint32_t CHIP8_VK_ESCAPE = 0x1B;
constexpr uint32_t CHIP8_VK_F1 = 0x70;  // F1..F12 follow on

// Known programs get their own key layout row for the designed keys, chosen by the program's
// checksum: entry i of a row is the host key number (0..15) that drives keypad key i.
constexpr int CHIP8_NUMGAMECRC = 38;   // known program checksums
constexpr int CHIP8_IDENTITYROW = 38;  // the key layout row of every other program
extern const uint16_t chip_gamecrc[CHIP8_NUMGAMECRC];
extern const uint8_t chip_keyremap[CHIP8_NUMGAMECRC + 1][16];

struct Chip8Keys {
  int layout = CHIP8_LAYOUT_DESIGNED;
  // The designed layout's row: the host key number for each keypad key.
  const uint8_t *keymap = chip_keyremap[CHIP8_IDENTITYROW];
  uint32_t remap[16] = {};  // host virtual-key code per keypad key; 0 keeps the layout's key
  int32_t speedkeys = 0;    // speed changes made with the speed keys since the count was cleared
  uint32_t tested = 0;      // bit per keypad key a key-test instruction has asked about
  uint32_t variantkeys = 0; // presses of the variant key (whether or not the variant switched)
  uint8_t latchaged[256] = {};  // 1 when the key's press latch was already up at the last frame's end
  uint32_t padaged[2] = {};     // the same for the controllers' latched buttons
  uint32_t agedat = 0;          // the clock (ms) at the last ageing
  // With TELLARIX_STATS set, the key tests' answers, the designed layout's keycode and the debug
  // level's steps are reported on standard error as they change (the window tests wait for those
  // lines).
  bool stats = std::getenv("TELLARIX_STATS") != nullptr;
  uint32_t reporteddown = 0;  // bit per keypad key last reported down by a key test
  uint32_t reportedcode = 0;  // the keycode the designed layout's scan last reported
};

extern Chip8Keys chip8keys;

// What a hot key does.
enum class Chip8HotAction : uint8_t { Leave, ColoursBack, ColoursNext, Variant, DebugLevel, Slower, Faster };
// How a layout's scan reads a hot key.
enum class Chip8HotRead : uint8_t {
  PadHeld,   // designed: a bit of the controller word, at each scan while held
  PadNew,    // designed: a bit of the controller word, newly pressed
  CodeHeld,  // designed: the keycode, at each scan while it is the last key pressed
  CodeNew,   // designed: the keycode, when it has changed since the last scan
  KeyNew,    // keypad: a key of the host key table, newly pressed
  KeyHeld,   // keypad: a key of the host key table, at each scan while held
};
// One hot key of a layout: the key scan acts on it, the help texts name it.
struct Chip8HotKey {
  Chip8HotRead read;
  uint32_t code;  // what the read compares: controller bit, keycode or virtual-key code
  uint32_t vk;    // the key's virtual-key code, by which the key vocabulary names it
  Chip8HotAction action;
};
// The hot keys of a layout (CHIP8_LAYOUT_*), in the order its scan reads them.
const Chip8HotKey *chip8keys_hotkeys(int layout, size_t *count);
// The layout's hot keys as the help shows them: "S/A faster/slower, X/C and F1/F2 colours, ...".
// Leaving (Escape in both layouts) is named with the keys of both layouts.
std::string chip8keys_hothelp(int layout);

// The key scan of the active layout: fills in the machine's keypad (chip_keys, chip_keypressed)
// and acts on the layout's hot keys.
void chip8_getkeys();
// The scan of the designed layout alone (chip8_getkeys runs the active layout's scan).
void chip8_scandesigned();
// Presses host key number n (0..15) of the designed layout: every keypad key its row maps to it.
void chip8_keypress(unsigned char n);
// Chooses the designed layout's row for a program's checksum (the identity row when unknown).
void chip8_setkeymapping(unsigned checksum);

// The host key (virtual-key code) of each keypad key in the 4x4 layout.
extern const uint8_t chip8keys_keypadvk[16];

// Held now, or tapped since the last read (the key's press latch is taken).
bool chip8keys_held(uint32_t vk);
// Takes one press of the key: true once per key-down (an auto-repeat is none), so a key let go
// and pressed again between two reads gives true at each of the next two reads.
bool chip8keys_pressed(uint32_t vk);

// The key scan of the 4x4 layout, in place of the designed one (chip8_getkeys calls it).
void chip8keys_scankeypad();
// Adds the remapped host keys to a scan of the designed layout.
void chip8keys_applyremap();

// The host key that plays a keypad key in the current layout and remapping (for the help line):
// a virtual-key code, or 0 when the designed layout plays it through its own keys only.
uint32_t chip8keys_hostkey(int key);

// At the end of a frame: a press latch no key scan has taken since the last frame's end is
// dropped, so a press lives until the next scan that can see it and never past the frame after
// the one it was made in (a key only another layout reads does not fire when the layout changes).
// The counted presses age alike (ZVL_input_agepresses).
// A program waiting for a key stays in one frame: the wait ages the latches each 20 ms of the
// clock instead (chip8keys_agelatcheswaiting).
void chip8keys_agelatches();
void chip8keys_agelatcheswaiting();

// The variant key in either layout: switches between the two designed variants (SuperChip and
// VIP); under any other platform it changes nothing (the play controls then name the platform).
void chip8keys_variantkey();
// The machine in force as the overlay and the notices name it: "SuperChip" or "CHIP8-VIP" for
// the designed variants, else the platform's name (chip8, xochip, ...).
const char *chip8keys_modename();

// Back to the designed layout with the identity row and no remapping (tests).
void chip8keys_reset();
