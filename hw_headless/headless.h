// The headless driver: no window and no audio device, a virtual millisecond clock that moves only
// while the program waits, a key script applied as the clock reaches each event's frame, the last
// presented frame kept in memory, and a frame limit that ends the run.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "hw_common/keynames.h"

constexpr uint32_t HEADLESS_FRAME_MS = 20;

// Codes above the keys': a game controller's button (pad 1 or 2, one of the 15 ZVL_PAD_ bits),
// and what only a recording holds: a frame that began late, and where the session ended.
constexpr uint32_t HEADLESS_PAD = KEYNAMES_PAD;  // + pad * 16 + button bit
constexpr uint32_t HEADLESS_LATE = 0x200;  // the clock went on by value ms past this moment
constexpr uint32_t HEADLESS_END = 0x201;   // the session ended here
constexpr uint32_t HEADLESS_DROP = 0x202;  // presses not yet seen were forgotten (the window lost the keyboard)

struct HeadlessKeyEvent {
  uint32_t frame;  // happens when the clock reaches frame * 20 ms (+ ms)
  uint32_t vk;     // Windows virtual-key code, or one of the codes above
  bool down;
  uint32_t ms = 0;     // milliseconds past the frame's start (0 to 19)
  uint32_t value = 0;  // HEADLESS_LATE: how late
};

// The clock time of an event in ms.
inline uint64_t headless_eventtime(const HeadlessKeyEvent &e) {
  return static_cast<uint64_t>(e.frame) * 20u + e.ms;
}

// Installs the driver (and resets its clock to 0, its frame, script and limit).
void headless_install();

// Parses a key script "FRAME:+KEY,FRAME:-KEY,..."; KEY is a name of the key vocabulary
// (hw_common/keynames.h) spelt exactly: a letter, a digit, UP DOWN LEFT RIGHT SPACE RETURN ESCAPE
// BACKSPACE CTRL SHIFT ALT F1..F12, a code like 0x26 or a controller button PAD1.A .. PAD2.RIGHT
// (A B X Y BACK GUIDE START LEFTSTICK RIGHTSTICK LEFTSHOULDER RIGHTSHOULDER UP DOWN LEFT RIGHT). FRAME+MS names a moment MS (0-19) ms into the
// frame. A recording also holds FRAME:~MS (the clock went on MS ms there: a late frame in the
// window), FRAME:DROP (the window lost the keyboard: presses no scan had seen were forgotten) and
// FRAME:END (the session ended there); session true accepts those.
// Returns 1 and fills events (sorted by time, stable), or 0 with a one-line reason in error.
int headless_parsekeys(const std::string &script, std::vector<HeadlessKeyEvent> *events,
                       std::string *error, bool session = false);
// The name of a key or button code as a key script writes it ("" for none): keynames_name.
std::string headless_keyname(uint32_t code);
// Applies one key or button event through the driver's input path (unless gated).
void headless_applyevent(const HeadlessKeyEvent &e);
void headless_setkeys(const std::vector<HeadlessKeyEvent> &events);

// Ends the run when the clock would pass frames * 20 ms: on_end runs, then the process exits 0.
// frames 0 means no limit.
void headless_setframelimit(uint32_t frames, void (*on_end)());

uint32_t headless_clock();
// Moves the clock forward to the given time, applying the key events it reaches (tests).
void headless_advance_to(uint32_t ms);

// Keeps everything the virtual audio device plays (in the output format the mixer was opened
// with: 16-bit stereo for the application).
void headless_recordaudio(bool on);
const std::vector<uint8_t> &headless_audio();

// The last presented frame (0x00RRGGBB, top-down), empty before the first presentation.
const std::vector<uint32_t> &headless_frame();
int headless_framewidth();
int headless_frameheight();
