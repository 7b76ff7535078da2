// The SDL2 window driver: the application shell on SDL. The process's main thread becomes the UI
// thread (window, events, presentation); the application runs on one worker thread; the audio
// device's callback runs the mixer.
#pragma once

#include <cstdint>

// Opens the window (caption "Zolvane", client 320x240 times `scale`, resizable; full screen at
// once when asked), installs the SDL driver, runs `worker` on the worker thread and pumps events
// until one of:
//  - the worker returns: the window is closed and its result is returned;
//  - the user closes the window: "closing windows" is printed, the worker is stopped at its next
//    wait, presentation or poll (or abandoned when it does not get there within a second),
//    the audio device and the window are closed, and 0 is returned (the process is ended with
//    status 0 at once when the worker could not be stopped, as returning would run the
//    process's clean-up under it);
//  - the worker ends the process itself (exit): the audio device and the window are closed first.
// After a return of 0 the stopped worker stays parked for good: the caller just ends the process
// (returns from main).
// Returns 1 without running the worker when SDL or the window cannot be started.
// F10 toggles full screen while running.
int sdl_run(int scale, bool fullscreen, int (*worker)());

// Counters of the UI thread, for measurements and tests.
struct SdlStats {
  uint32_t frames_presented;  // frames handed over by the worker
  uint32_t frames_shown;      // frames drawn in the window
  uint64_t first_shown_ns;    // steady-clock time of the first frame drawn, 0 before it
  int fullscreen;             // 1 while the window asks for full screen
};
SdlStats sdl_getstats();

// The driver record that sdl_run installs (tests use its clock without a window).
struct ZVL_ll_driver;
const ZVL_ll_driver *sdl_driver();
