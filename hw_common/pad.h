// Game-controller buttons and their keypad keys. The driver reports each pad's held buttons as a
// word of the ZVL_PAD_ bits (hw_common/zvl_ll.h); a ZVL_PadKeys record says which of the 16 keypad
// keys each button of each pad plays, either from a program's key hints ("up=5,down=8,a=6",
// "player2up=..." for the second pad) or from the default layout.
#pragma once

#include <cstdint>

#include "hw_common/zvl_ll.h"

// Button bits, in the usual controller order.
constexpr uint32_t ZVL_PAD_A = 1u << 0;
constexpr uint32_t ZVL_PAD_B = 1u << 1;
constexpr uint32_t ZVL_PAD_X = 1u << 2;
constexpr uint32_t ZVL_PAD_Y = 1u << 3;
constexpr uint32_t ZVL_PAD_BACK = 1u << 4;
constexpr uint32_t ZVL_PAD_GUIDE = 1u << 5;
constexpr uint32_t ZVL_PAD_START = 1u << 6;
constexpr uint32_t ZVL_PAD_LEFTSTICK = 1u << 7;
constexpr uint32_t ZVL_PAD_RIGHTSTICK = 1u << 8;
constexpr uint32_t ZVL_PAD_LEFTSHOULDER = 1u << 9;
constexpr uint32_t ZVL_PAD_RIGHTSHOULDER = 1u << 10;
constexpr uint32_t ZVL_PAD_UP = 1u << 11;
constexpr uint32_t ZVL_PAD_DOWN = 1u << 12;
constexpr uint32_t ZVL_PAD_LEFT = 1u << 13;
constexpr uint32_t ZVL_PAD_RIGHT = 1u << 14;
constexpr int ZVL_PAD_NUMBUTTONS = 15;

// Per pad and button: the keypad key (0-15) it plays, or -1 for none.
struct ZVL_PadKeys {
  int8_t key[ZVL_PAD_COUNT][ZVL_PAD_NUMBUTTONS];
};

// The layout for programs without key hints, the same on every pad: d-pad 2/8/4/6 (the keypad's
// own cross), A 5 (the usual fire key), B 6, X 7, Y 9, left and right shoulder A and B, Start F,
// Back 0; the stick buttons and Guide play nothing.
void ZVL_padkeys_default(ZVL_PadKeys *keys);
// The layout from a program's key hints: comma-separated NAME=KEY, NAME one of up down left right
// a b x y start back (player 1) or the same with "player2" before it (second pad), KEY one hex
// digit. Only the buttons named play keys. Returns the number of hints taken; with none taken
// (empty or unusable hints) the default layout is set instead and 0 returned. Unknown names and
// bad keys are skipped.
int ZVL_padkeys_fromhints(const char *hints, ZVL_PadKeys *keys);
// Keypad keys played by the given held-button words (one per pad): bit k for keypad key k.
uint16_t ZVL_padkeys_keypad(const ZVL_PadKeys &keys, const uint32_t buttons[ZVL_PAD_COUNT]);
// Keypad keys the pads play now, read through ZVL_ll_padread (taps latch until this read).
uint16_t ZVL_padkeys_read(const ZVL_PadKeys &keys);
