// The contract between the portable half of the host layer (hw_common) and a platform driver
// (hw_sdl, hw_headless). A driver fills one ZVL_ll_driver record and installs it before
// ZVL_Initialise; the portable code reaches the platform only through the ZVL_ll_ calls below.
//
// The input state that a window procedure keeps (key table, last key, mouse words, client size)
// is shared: the driver writes it, the portable input code reads it. Its words are atomics so the
// UI thread and the worker never race.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

struct ZVL_ll_driver {
  const char *name;
  // Milliseconds of a monotonic clock; wraps at 2^32.
  uint32_t (*timer_get_ticks)();
  // Blocks until timer_get_ticks() has reached the given tick (no burning of a core).
  void (*timer_wait_until)(uint32_t tick);
  // One pass of a polling loop (key waits, single-step wait): about 1 ms, or in a window until
  // input arrives (at most a frame's time), so that a loop waiting for a key sleeps meanwhile.
  void (*poll_pause)();
  // Shows a finished top-down frame of 32-bit 0x00RRGGBB pixels (16-bit frames arrive converted).
  // The driver may keep the pointer and read the pixels until present is called with the next
  // frame (and not after that call has returned). The video layer's two frame stores take turns:
  // the frame after next is written into these pixels once the next one has been presented.
  void (*present)(const uint32_t *pixels, int width, int height);
  void (*set_title)(const char *title);
  // Audio device: open with the output format, 2048-frame buffers, refilled through
  // ZVL_audio_fillnextbuffer; close stops it. Null members mean "no device".
  int (*audio_open)(uint32_t frequency, int bits, int channels, uint32_t buffer_bytes);
  void (*audio_close)();
  void (*audio_pause)(int pause);
  // Joystick: returns 1 when the first joystick answers.
  int (*joystick_read)(int32_t *x, int32_t *y, int32_t *z, int32_t *r, uint32_t *buttons);
  // Asks for full screen (the video mode opens with ZVL_VIDEO_FULLSCREEN). Null: no such thing.
  void (*set_fullscreen)();
  // A sound started (any thread, possibly with the sound system's lock held, so it must not
  // block): a device that closed after a long silence opens again, soon but not before this
  // returns. Null: the device never closes by itself.
  void (*audio_wake)();
};

void ZVL_ll_setdriver(const ZVL_ll_driver *driver);
const ZVL_ll_driver *ZVL_ll_getdriver();

uint32_t ZVL_ll_timer_get_ticks();
void ZVL_ll_timer_wait_until(uint32_t tick);
void ZVL_ll_poll_pause();
void ZVL_ll_present(const uint32_t *pixels, int width, int height);
void ZVL_ll_set_title(const char *title);
void ZVL_ll_set_fullscreen();

// Shared input state written by the driver's event handling (the window procedure's job).
extern std::atomic<uint32_t> ZVL_keys[256];  // 1 while the key with that virtual-key code is down
extern std::atomic<uint32_t> g_keycode;      // virtual-key code of the last key pressed, 0 once released
// Presses not yet seen by a key scan. A key that goes down and up again between two scans (a tap
// shorter than a frame) still reads as down at the next scan: ZVL_keylatch[vk] stays 1 until a
// scan that reads the key as held has taken it.
extern std::atomic<uint32_t> ZVL_keylatch[256];
// Counted presses: each key-down of a key that was up adds one (an auto-repeat, or a second down
// without an up, adds none). The latch above cannot tell a key held all along from one released
// and pressed again before the next scan; readers of a new press take one of these per press
// (ZVL_input_takepress), so a quick double tap is two presses.
extern std::atomic<uint32_t> ZVL_keypresses[256];
// The keycode path in one word, so that a read sees the last key pressed and its presses
// together: bits 0-7 the last key pressed, bits 8-15 the key down now as g_keycode has it (0 once
// released), bits 16 up how many presses of the last key pressed no keycode read has taken yet.
// A press of another key starts the count again at one.
extern std::atomic<uint32_t> g_keycodestate;
constexpr uint32_t ZVL_KEYPRESSES_MAX = 255;  // presses kept per key (and for the keycode)
extern std::atomic<uint32_t> g_mouse_buttons;
// Pointer position relative to the client area's top-left corner, in window pixels (not scaled
// to the frame when the window is stretched); negative or beyond the client size outside it.
extern std::atomic<int32_t> g_mouse_x, g_mouse_y;
extern std::atomic<int32_t> g_mouse_z, g_mouse_zdir;
extern std::atomic<int32_t> windowwidth, windowheight;

// What the window procedure does on a key-down / key-up of a virtual-key code.
void ZVL_ll_keydown(uint32_t vk);
void ZVL_ll_keyup(uint32_t vk);

// A session being recorded takes the driver's input through a gate: while one is set, key events,
// pad changes and latch drops reach it (on the driver's thread) instead of the shared state, and
// the worker applies them at a moment it can repeat, through the _now calls below. The gate
// returns 1 when it took the event.
enum ZVL_GateEvent : uint32_t { ZVL_GATE_KEYUP = 0, ZVL_GATE_KEYDOWN = 1, ZVL_GATE_PAD = 2, ZVL_GATE_DROPLATCHES = 3 };
using ZVL_InputGate = int (*)(ZVL_GateEvent event, uint32_t code, uint32_t value);
extern std::atomic<ZVL_InputGate> ZVL_ll_inputgate;  // null: input is applied as it comes
void ZVL_ll_keydown_now(uint32_t vk);
void ZVL_ll_keyup_now(uint32_t vk);
void ZVL_ll_padset_now(int pad, uint32_t buttons);
void ZVL_ll_droplatches_now();

// Forgets the presses no scan has seen yet: when the window loses the keyboard, the keys that
// took it away (Alt+Tab) are not for the program.
void ZVL_ll_droplatches();

// Game controllers (up to ZVL_PAD_COUNT), each a word of held buttons (the ZVL_PAD_ bits of
// hw_common/pad.h). The driver reports presses and releases; a press stays latched until the
// worker has read the pad, so a tap shorter than a frame still reaches one scan.
constexpr int ZVL_PAD_COUNT = 2;
extern std::atomic<uint32_t> ZVL_padbuttons[ZVL_PAD_COUNT];
extern std::atomic<uint32_t> ZVL_padlatch[ZVL_PAD_COUNT];
// Sets the held buttons of a pad as the driver now sees them (presses latch).
void ZVL_ll_padset(int pad, uint32_t buttons);
// Held buttons of a pad, and those pressed since the last read (the latch is taken). 0 for a
// pad number out of range.
uint32_t ZVL_ll_padread(int pad);

// A file dropped on the window (UI thread): kept until the worker takes it; a later drop
// replaces one not taken yet. A path longer than ZVL_DROPPATH_MAX - 1 bytes is refused with one
// line. Returns 1 when kept.
constexpr size_t ZVL_DROPPATH_MAX = 4096;
int ZVL_ll_dropfile(const char *path);
// 1 while a dropped file waits to be taken.
int ZVL_ll_droppedfilepending();
// The worker's side: 1 and the dropped file's path (NUL-terminated) when one waits and fits in
// `size` bytes; 0 when none waits. A path that does not fit is discarded with one line (0).
int ZVL_ll_takedroppedfile(char *buffer, size_t size);

// Clears the shared input state, pads and a waiting dropped file included (tests only).
void ZVL_ll_resetinput();
