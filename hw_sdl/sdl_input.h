// Keyboard, mouse and joystick of the SDL driver, as the window procedure would see them: SDL key
// events become Windows virtual-key codes and feed the shared key table (ZVL_keys, g_keycode),
// mouse buttons and wheel feed the mouse words, and the first joystick is read for the worker.
//
// This header is free of SDL types so that tests and other modules can use it; SDL scancodes
// and keycodes travel as plain integers.
#pragma once

#include <cstdint>

// Virtual-key code of an SDL key event (scancode, keycode), or 0 for a key that has none.
// Letters follow the keyboard layout, as Windows' codes do (the keycode decides when it is a
// Latin letter); every other key, the main-row digits included, is named by its position.
uint32_t sdl_vkey(int scancode, int32_t keycode);

// SDL's scancode and keycode for one of its key names ("A", "Return", "Keypad 5", "Left Shift"),
// so tests can name keys as SDL does. 0 for an unknown name.
int sdl_scancode(const char *name);
int32_t sdl_keycode(const char *name);

// A key-down of the physical key `scancode` that stands for `vk`. A repeat (the host's
// auto-repeat, or a second down without an up) sets the table entry and g_keycode again, as a
// Windows auto-repeat key-down does, but is no new press: a held key counts one press however
// many repeats come. Two physical keys with the same code (left and right Shift,
// Return and keypad Enter) hold the code until both are up.
void sdl_keydown(int scancode, uint32_t vk, int repeat);
// A key-up: releases the code the key went down with; an up without a down is ignored.
void sdl_keyup(int scancode);
// Releases every key held and forgets presses not yet scanned (the window lost the keyboard: no
// key-up would ever come).
void sdl_releasekeys();

// Mouse buttons in SDL numbering (1 left, 2 middle, 3 right) and the vertical wheel.
void sdl_mousebutton(int button, int down);
void sdl_mousewheel(int32_t y);

// Joystick conversions: an SDL axis (-32768..32767) to -128..128 as the Windows joystick read
// gives it, and SDL's pressed-button mask (bit i = button i + 1) to the joystick button word:
// buttons 1-4 give 0x0010, 0x0020, 0x0040, 0x0080 and buttons 5-8 the remaining controller bits
// 0x0100, 0x0400, 0x1000, 0x2000 (X, C, Return, Backspace); higher buttons give nothing.
int32_t sdl_joystick_axis(int32_t raw);
uint32_t sdl_joystick_buttonword(uint32_t mask);

// State of the first joystick as the UI thread last saw it (present, four raw axes, mask).
void sdl_joystick_store(int present, const int16_t axes[4], uint32_t mask);
// The driver's joystick read (worker): 1 and the converted state when a joystick is attached,
// otherwise 0 with every output 0.
int sdl_joystick_read(int32_t *x, int32_t *y, int32_t *z, int32_t *r, uint32_t *buttons);

// A game controller's held-button word (the ZVL_PAD_ bits of hw_common/pad.h) from SDL's
// game-controller buttons (bit i = SDL button i) and its left stick: a stick pushed past half way
// holds the d-pad direction, so either plays the cross.
uint32_t sdl_pad_buttonword(uint32_t mask, int16_t leftx, int16_t lefty);

// Forgets held keys and joystick state (tests only).
void sdl_input_reset();
