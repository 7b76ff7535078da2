// What the SDL driver's units share among themselves; not for other modules.
#pragma once

#include <cstdint>

// Audio device (sdl_audio.cpp). Startup runs on the UI thread before the worker exists; the
// rest is the driver's audio operations, run on the worker (close also on the UI thread at the
// end of the process: whichever thread gets the device closes it).
void sdl_audio_startup();
int sdl_audio_open(uint32_t frequency, int bits, int channels, uint32_t buffer_bytes);
void sdl_audio_close();
// For a process that is ending: the callback (and so the mixer) never runs again once this
// returns, without waiting for the device's thread as closing does.
void sdl_audio_silence();
void sdl_audio_pause(int pause);
