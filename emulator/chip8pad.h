// Game controllers on the keypad: which keypad key each controller button plays for the loaded
// program (the program database's key hints when it knows the program, else the default layout),
// and the presses of the buttons held, for the key scan.
#pragma once

#include <cstddef>
#include <cstdint>

#include "hw_common/pad.h"

// Picks the layout for a program's bytes (looked up by their SHA-1). Returns 1 when it came from
// the database's key hints, 0 for the default layout.
int chip8pad_select(const uint8_t *program, size_t size);
// The layout from the key hints of the program's database entry (null or "": the default).
// Returns 1 when hints gave it.
int chip8pad_selecthints(const char *hints);
// The layout in use.
const ZVL_PadKeys &chip8pad_keys();
// Keypad keys the controllers hold now (bit k for key k); taps since the last read count once.
uint16_t chip8pad_keypad();
// Presses the keypad keys the controllers hold, as the keyboard's keys are pressed in the key
// scan: each through the host key that the program's key layout gives that keypad key.
void chip8pad_press();
// Back to the default layout (tests only).
void chip8pad_reset();
