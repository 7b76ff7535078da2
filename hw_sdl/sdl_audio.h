// The window driver's audio device as seen from outside, for tests and measurements: how long a
// silence it waits before closing the device (so that SDL's audio thread ends), and what it has
// done so far.
#pragma once

#include <cstdint>

// The silence after which the device closes: longer than the quiet stretches of a game's play,
// short enough that a program waiting for a key soon runs without the audio thread.
constexpr uint32_t kSdlAudioIdleMs = 5000;

// Sets the silence span in ms (0: back to kSdlAudioIdleMs). Any thread; takes effect at the UI
// thread's next look.
void sdl_audio_setidle(uint32_t ms);

struct SdlAudioStats {
  int open;         // 1 while the device is open (SDL's audio thread runs)
  int asleep;       // 1 while it is closed for silence and opens again at the next sound
  uint32_t opens;   // times the UI thread opened it again after a silence
  uint32_t closes;  // times the UI thread closed it for silence
  uint32_t looks;   // passes of the UI thread over the device's state (each after its wake-ups)
  uint64_t open_us, close_us;  // time the UI thread spent in SDL opening and closing it, in all
};
SdlAudioStats sdl_audio_stats();
