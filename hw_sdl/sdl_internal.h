// What the SDL driver's units share among themselves; not for other modules.
#pragma once

#include <cstdint>

// Audio device (sdl_audio.cpp). Startup runs on the UI thread before the worker exists; open,
// close and pause are the driver's audio operations, run on the worker (close also on the UI
// thread at the end of the run: whichever thread gets the device closes it). Open and close wait
// for an opening the UI thread is making; pause and wake never wait for SDL.
void sdl_audio_startup();
int sdl_audio_open(uint32_t frequency, int bits, int channels, uint32_t buffer_bytes);
void sdl_audio_close();
// For a process that is ending: the callback (and so the mixer) never runs again once this
// returns, without waiting for the device's thread as closing does.
void sdl_audio_silence();
// Paused, the device hands out silence and the mixer stands still; the device closes after the
// silence span as when nothing plays, and opens again at the resume if a voice waits.
void sdl_audio_pause(int pause);
// A sound started (any thread, maybe under the mixer's lock): wakes the UI thread when the
// device is closed for silence.
void sdl_audio_wake();
// UI thread, at each pass of its event loop: closes the device after the silence span, opens it
// again when a sound waits.
void sdl_audio_tend();

// Wakes the UI thread's event loop (sdl_driver.cpp); any thread, never blocks for long.
void sdl_wake_ui();
