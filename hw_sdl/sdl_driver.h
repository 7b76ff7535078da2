// The SDL2 window driver: the application shell on SDL. The process's main thread becomes the UI
// thread (window, events, presentation); the application runs on one worker thread; the audio
// device's callback runs the mixer.
#pragma once

#include <cstdint>

// Opens the window (caption "Zolvane", client 320x240 times `scale`, resizable, centred on the
// display; a scale whose window would not fit the display is reduced until it does, with one line
// on stderr; full screen at once when asked; the picture keeps its shape in any window size), installs the SDL driver, runs `worker` on the worker thread and pumps events
// until one of:
//  - the worker returns: the window is closed and its result is returned;
//  - the user closes the window: "closing windows" is printed, the worker is stopped at its next
//    wait, presentation or poll (or abandoned when it does not get there within a second),
//    the audio device and the window are closed, and 0 is returned (the process is ended with
//    status 0 at once when the worker could not be stopped, as returning would run the
//    process's clean-up under it);
//  - the window is destroyed by another client, or the connection to the X server breaks: as a
//    close (a broken connection ends the process with status 0 itself, nothing more can be shown);
//  - the worker ends the process itself (exit): the audio device is silenced and the window
//    closed first, and the process ends at once.
// After a return of 0 the stopped worker stays parked for good: the caller just ends the process
// (returns from main).
// Returns 2 without running the worker when no window can be opened (no display, say), after one
// line on stderr saying so and that --headless runs without one; 1 when called again while running.
// F10 toggles full screen while running (through the window manager, or without one by covering
// the display with the borderless window).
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

// A second window beside the game's (the debugger's), run on the UI thread. The driver hands it
// the events of its own window (and its close button), a turn to draw after each pass of the
// event loop, and opens and closes it with the grave key (`), which the game then never sees.
struct SdlSideWindow {
  bool (*open)(void *beside);           // the game's SDL_Window; false when it cannot be opened
  void (*close)();
  uint32_t (*windowid)();               // 0 while closed
  void (*event)(const void *sdlevent);  // an SDL_Event of its window
  void (*refresh)();                    // draws when anything changed
};
// Installs the side window before sdl_run; `openatstart` opens it beside the game window at once.
void sdl_setsidewindow(const SdlSideWindow *side, bool openatstart);
