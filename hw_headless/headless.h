// The headless driver: no window and no audio device, a virtual millisecond clock that moves only
// while the program waits, a key script applied as the clock reaches each event's frame, the last
// presented frame kept in memory, and a frame limit that ends the run.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

constexpr uint32_t HEADLESS_FRAME_MS = 20;

struct HeadlessKeyEvent {
  uint32_t frame;  // happens when the clock reaches frame * 20 ms
  uint32_t vk;     // Windows virtual-key code
  bool down;
};

// Installs the driver (and resets its clock to 0, its frame, script and limit).
void headless_install();

// Parses a key script "FRAME:+KEY,FRAME:-KEY,..."; KEY is a letter, a digit, a key name
// (UP DOWN LEFT RIGHT SPACE RETURN ESCAPE BACKSPACE CTRL SHIFT ALT F1..F12) or a code like 0x26.
// Returns 1 and fills events (sorted by frame, stable), or 0 with a one-line reason in error.
int headless_parsekeys(const std::string &script, std::vector<HeadlessKeyEvent> *events,
                       std::string *error);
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
