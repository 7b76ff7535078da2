// The application shell on SDL2. The process's main thread is the UI thread: it opens the window,
// starts the worker thread on the application, then waits for SDL events and turns them into the
// shared input state, shows the frames the worker hands over and sets the caption it asks for.
// The worker never touches the window: present() hands over the finished frame (the video layer's
// store it was drawn in; the store of the frame before is the worker's again once present returns)
// under a short lock and wakes the UI thread, which copies it straight into the window's surface,
// 1:1 or scaled (nearest-neighbour, its shape kept, letterboxed): the one copy of a frame. With
// SDL_RENDER_DRIVER set the frame goes through that renderer's streaming texture instead.
//
// A polling loop of the worker (a key wait) sleeps in poll_pause until the UI thread has taken
// input, or a frame's time has passed, rather than waking every millisecond.
//
// The UI thread also tends the audio device at each pass of its loop: it closes the device after
// a long silence, so that SDL's audio thread ends, and a sound the worker starts wakes it to open
// the device again (sdl_audio.cpp).
//
// Ending: closing the window stops the worker at its next driver call (it is parked there for
// good), closes the audio device and the window and returns 0. A worker that ends the process
// itself (exit) has the UI thread close the audio device and the window first, from an exit
// handler, so nothing is left running under the process's clean-up.
#include "hw_sdl/sdl_driver.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <thread>

#include "hw_common/zvl_ll.h"
#include "hw_sdl/sdl_gamedevices.h"
#include "hw_sdl/sdl_input.h"
#include "hw_sdl/sdl_internal.h"
#include "hw_sdl/sdl_x11.h"
#include "runtime/coremem.h"
#include "runtime/debug.h"

namespace {

constexpr int kBaseWidth = 320;
constexpr int kBaseHeight = 240;
constexpr int kMaxScale = 16;
constexpr auto kStopWait = std::chrono::seconds(1);  // for the worker to reach a driver call
constexpr auto kExitWait = std::chrono::seconds(2);  // for the UI thread to close the window
constexpr auto kPollIdle = std::chrono::milliseconds(20);  // longest poll pause without input

struct SdlShell {
  // UI thread only.
  SDL_Window *winhandle = nullptr;
  SDL_Renderer *renderer = nullptr;  // null: frames go straight into the window's surface
  SDL_Texture *texture = nullptr;
  int texture_w = 0, texture_h = 0;
  uint32_t shown_serial = 0;
  bool dirty = false;  // the window needs drawing again (exposed, resized)
  std::atomic<bool> fullscreen{false};
  // Full screen done by the driver itself (no window manager to ask): a borderless window over
  // the display, and the window's place and size to go back to.
  bool own_fullscreen = false;
  SDL_Rect windowed = {0, 0, 0, 0};
  bool logical = false;  // a logical size (letterboxing) is set on the renderer
  SDL_Joystick *joystick = nullptr;
  SDL_JoystickID joystick_id = -1;
  bool gamedevices = false;  // SDL's joystick and game controller subsystems are started
  // The game controllers playing the pads, in the order they came; empty slots are null.
  SDL_GameController *pads[ZVL_PAD_COUNT] = {};
  SDL_JoystickID pad_ids[ZVL_PAD_COUNT] = {-1, -1};
  // The worker thread lives in storage that is never destroyed behind its back: a worker that
  // ends the process, or stays parked, must not meet a joinable thread's destructor.
  alignas(std::thread) unsigned char thread_storage[sizeof(std::thread)] = {};
  std::thread *threadhandle = nullptr;
  std::thread::id ui_thread;
  uint32_t wake_event = 0;
  int (*worker)() = nullptr;
  const SdlSideWindow *side = nullptr;  // the debugger's window, when installed
  bool side_atstart = false;

  // Shared between the threads.
  std::atomic<int> appactive{0};
  std::atomic<int> exitflag{0};  // the worker function has returned
  std::atomic<int> worker_status{0};
  std::atomic<bool> running{false};         // between start-up and the end of sdl_run's teardown
  std::atomic<bool> stopping{false};        // the worker parks at its next driver call
  std::atomic<bool> worker_parked{false};
  std::atomic<bool> exit_requested{false};  // another thread is ending the process
  std::atomic<bool> ui_closed{false};       // the UI thread has closed audio and window for it
  std::atomic<uint32_t> frames_presented{0}, frames_shown{0};
  std::atomic<uint64_t> first_shown_ns{0};

  // Guarded by lock.
  std::mutex lock;
  std::condition_variable changed;
  bool sdl_up = false;        // SDL may be called (events pushed) by other threads
  bool wake_pending = false;  // a wake event is queued and not yet taken
  const uint32_t *frame = nullptr;  // the newest frame handed over (one of the video layer's stores)
  int frame_w = 0, frame_h = 0;
  uint32_t frame_serial = 0;
  char title[256] = {};
  bool title_pending = false;
  bool fullscreen_pending = false;  // the video mode asked for full screen

  // Polling waits of the worker: the UI thread counts the batches of input it took.
  std::mutex polllock;
  std::condition_variable pollwake;
  uint32_t inputs = 0;       // guarded by polllock
  uint32_t inputs_seen = 0;  // worker only: the count when its last poll pause ended
};
SdlShell shell;

thread_local bool t_is_worker = false;

uint64_t now_ns() {
  using namespace std::chrono;
  return static_cast<uint64_t>(duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count());
}

// Start of the process as near as this module sees it (its libraries are loaded by then).
const uint64_t g_start_ns = now_ns();

// Wall-clock microseconds, for measuring start-up from outside the process (bench/sdl/measure.sh
// stamps the launch with the same clock).
long long epoch_us() {
  using namespace std::chrono;
  return static_cast<long long>(duration_cast<microseconds>(system_clock::now().time_since_epoch()).count());
}

// Queues a wake-up for the UI thread unless one is pending. Callers hold the lock.
void wake_locked() {
  if (!shell.sdl_up || shell.wake_pending) return;
  SDL_Event ev{};
  ev.type = shell.wake_event;
  if (SDL_PushEvent(&ev) == 1) shell.wake_pending = true;
}

// Ends a poll pause of the worker: input was taken, a frame shown, or the process is ending.
void wake_poll() {
  {
    std::lock_guard<std::mutex> hold(shell.polllock);
    ++shell.inputs;
  }
  shell.pollwake.notify_all();
}

// The worker stops here for good once the process is ending, outside every lock of this driver.
void park_if_stopping() {
  if (!t_is_worker || !shell.stopping.load()) return;
  {
    // Notified under the lock: the waiter cannot go on (and the process end) before it is done.
    std::lock_guard<std::mutex> hold(shell.lock);
    shell.worker_parked = true;
    shell.changed.notify_all();
  }
  for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

// ---- The driver's operations (worker thread) ----

uint32_t get_ticks() { return static_cast<uint32_t>(now_ns() / 1000000); }

void wait_until(uint32_t tick) {
  park_if_stopping();
  const uint64_t start = now_ns();
  const int32_t ahead = static_cast<int32_t>(tick - static_cast<uint32_t>(start / 1000000));
  if (ahead <= 0) return;
  // The tick begins at this point of the clock; sleep to a millisecond before it, then sleep
  // once more to the point itself: on time to within the timer's slack, two wake-ups a wait.
  using namespace std::chrono;
  const steady_clock::time_point target{nanoseconds((start / 1000000 + static_cast<uint64_t>(ahead)) * 1000000)};
  if (target - steady_clock::now() > milliseconds(1)) std::this_thread::sleep_until(target - milliseconds(1));
  std::this_thread::sleep_until(target);
}

// Sleeps until input came in since the last pause ended (at once when it already has), the
// process is ending, or a frame's time has passed.
void poll_pause() {
  park_if_stopping();
  {
    std::unique_lock<std::mutex> hold(shell.polllock);
    shell.pollwake.wait_for(hold, kPollIdle,
                            [] { return shell.inputs != shell.inputs_seen || shell.stopping.load(); });
    shell.inputs_seen = shell.inputs;
  }
  park_if_stopping();
}

void present(const uint32_t *pixels, int width, int height) {
  park_if_stopping();
  if (pixels == nullptr || width <= 0 || height <= 0) return;
  shell.frames_presented.fetch_add(1, std::memory_order_relaxed);
  // Frames identical to the one shown never get here (ZVL_SwapBuffers keeps them back). Once this
  // returns the UI thread reads only this frame (it reads frames under the lock), so the one
  // before may be written again.
  std::lock_guard<std::mutex> hold(shell.lock);
  shell.frame = pixels;
  shell.frame_w = width;
  shell.frame_h = height;
  ++shell.frame_serial;
  wake_locked();
}

void set_title(const char *title) {
  park_if_stopping();
  std::lock_guard<std::mutex> hold(shell.lock);
  std::snprintf(shell.title, sizeof shell.title, "%s", title ? title : "");
  shell.title_pending = true;
  wake_locked();
}

int audio_open(uint32_t frequency, int bits, int channels, uint32_t buffer_bytes) {
  park_if_stopping();
  return sdl_audio_open(frequency, bits, channels, buffer_bytes);
}

void audio_close() {
  park_if_stopping();
  sdl_audio_close();
}

void audio_pause(int pause) {
  park_if_stopping();
  sdl_audio_pause(pause);
}

// Not a place to park: a sound may be started with the mixer's lock held, and the device's
// callback waits for that lock while the process ends.
void audio_wake() { sdl_audio_wake(); }

void set_fullscreen() {
  park_if_stopping();
  std::lock_guard<std::mutex> hold(shell.lock);
  shell.fullscreen_pending = true;
  wake_locked();
}

const ZVL_ll_driver kSdlDriver = {
    "sdl", get_ticks, wait_until, poll_pause, present, set_title,
    audio_open, audio_close, audio_pause, sdl_joystick_read, set_fullscreen, audio_wake,
};

// ---- UI thread ----

void update_client_size() {
  int w = 0, h = 0;
  SDL_GetWindowSize(shell.winhandle, &w, &h);
  windowwidth = w;
  windowheight = h;
}

void joystick_refresh() {
  int16_t axes[4] = {0, 0, 0, 0};
  uint32_t mask = 0;
  if (shell.joystick) {
    const int naxes = SDL_JoystickNumAxes(shell.joystick);
    for (int i = 0; i < 4 && i < naxes; ++i) axes[i] = SDL_JoystickGetAxis(shell.joystick, i);
    const int nbuttons = SDL_JoystickNumButtons(shell.joystick);
    for (int i = 0; i < 32 && i < nbuttons; ++i)
      if (SDL_JoystickGetButton(shell.joystick, i)) mask |= 1u << i;
  }
  sdl_joystick_store(shell.joystick != nullptr, axes, mask);
}

void joystick_open(int index) {
  if (shell.joystick) return;
  shell.joystick = SDL_JoystickOpen(index);
  if (shell.joystick) shell.joystick_id = SDL_JoystickInstanceID(shell.joystick);
  joystick_refresh();
}

void joystick_close() {
  if (shell.joystick) SDL_JoystickClose(shell.joystick);
  shell.joystick = nullptr;
  shell.joystick_id = -1;
  joystick_refresh();
}

// Reads a pad's buttons and left stick from SDL's state and hands the word to the worker.
void pad_refresh(int slot) {
  SDL_GameController *pad = shell.pads[slot];
  uint32_t mask = 0;
  int16_t x = 0, y = 0;
  if (pad) {
    for (int b = 0; b < SDL_CONTROLLER_BUTTON_MAX && b < 32; ++b)
      if (SDL_GameControllerGetButton(pad, static_cast<SDL_GameControllerButton>(b))) mask |= 1u << b;
    x = SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_LEFTX);
    y = SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_LEFTY);
  }
  ZVL_ll_padset(slot, pad ? sdl_pad_buttonword(mask, x, y) : 0);
}

int pad_slot(SDL_JoystickID id) {
  for (int slot = 0; slot < ZVL_PAD_COUNT; ++slot)
    if (shell.pads[slot] && shell.pad_ids[slot] == id) return slot;
  return -1;
}

// A game controller came (device index): it plays the first free pad; more than the pads are
// left alone.
void pad_open(int index) {
  const SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(index);
  if (id < 0 || pad_slot(id) >= 0) return;
  for (int slot = 0; slot < ZVL_PAD_COUNT; ++slot) {
    if (shell.pads[slot]) continue;
    shell.pads[slot] = SDL_GameControllerOpen(index);
    if (!shell.pads[slot]) {
      _dbg_printf("SDL: could not open game controller %d: %s\n", index, SDL_GetError());
      return;
    }
    shell.pad_ids[slot] = id;
    pad_refresh(slot);
    return;
  }
}

void pad_close(int slot) {
  if (shell.pads[slot]) SDL_GameControllerClose(shell.pads[slot]);
  shell.pads[slot] = nullptr;
  shell.pad_ids[slot] = -1;
  pad_refresh(slot);
}

void pads_closeall() {
  for (int slot = 0; slot < ZVL_PAD_COUNT; ++slot) pad_close(slot);
}

// Full screen is the window manager's to give (SDL asks it); with none (a bare X server) a request
// would change nothing on the screen while SDL took the window for the display's size, so the
// driver covers the display with the borderless window itself and puts it back afterwards.
void enter_fullscreen() {
  if (sdl_x11_window_manager(shell.winhandle)) {
    if (SDL_SetWindowFullscreen(shell.winhandle, SDL_WINDOW_FULLSCREEN_DESKTOP) != 0) {
      _dbg_printf("- Couldn't switch to fullscreen, switching to windowed mode\n");
      SDL_SetWindowFullscreen(shell.winhandle, 0);
      return;
    }
    shell.own_fullscreen = false;
  } else {
    SDL_Rect bounds{};
    const int display = SDL_GetWindowDisplayIndex(shell.winhandle);
    if (display < 0 || SDL_GetDisplayBounds(display, &bounds) != 0 || bounds.w <= 0 || bounds.h <= 0) {
      _dbg_printf("- Couldn't switch to fullscreen, switching to windowed mode\n");
      return;
    }
    SDL_GetWindowPosition(shell.winhandle, &shell.windowed.x, &shell.windowed.y);
    SDL_GetWindowSize(shell.winhandle, &shell.windowed.w, &shell.windowed.h);
    SDL_SetWindowBordered(shell.winhandle, SDL_FALSE);
    SDL_SetWindowPosition(shell.winhandle, bounds.x, bounds.y);
    SDL_SetWindowSize(shell.winhandle, bounds.w, bounds.h);
    SDL_RaiseWindow(shell.winhandle);
    shell.own_fullscreen = true;
  }
  shell.fullscreen = true;
}

void leave_fullscreen() {
  if (shell.own_fullscreen) {
    SDL_SetWindowSize(shell.winhandle, shell.windowed.w, shell.windowed.h);
    SDL_SetWindowPosition(shell.winhandle, shell.windowed.x, shell.windowed.y);
    SDL_SetWindowBordered(shell.winhandle, SDL_TRUE);
    shell.own_fullscreen = false;
  } else {
    SDL_SetWindowFullscreen(shell.winhandle, 0);
  }
  shell.fullscreen = false;
}

void toggle_fullscreen() {
  if (shell.fullscreen)
    leave_fullscreen();
  else
    enter_fullscreen();
  update_client_size();
  shell.dirty = true;
}

// The pointer left the client area: no motion reaches the window from now on, so its position
// outside is read once from the screen.
void pointer_left() {
  int gx = 0, gy = 0, wx = 0, wy = 0;
  SDL_GetGlobalMouseState(&gx, &gy);
  SDL_GetWindowPosition(shell.winhandle, &wx, &wy);
  g_mouse_x = gx - wx;
  g_mouse_y = gy - wy;
}

// The window an event belongs to (0: none, or not a window's event).
uint32_t event_window(const SDL_Event &ev) {
  switch (ev.type) {
    case SDL_WINDOWEVENT: return ev.window.windowID;
    case SDL_KEYDOWN:
    case SDL_KEYUP: return ev.key.windowID;
    case SDL_TEXTINPUT: return ev.text.windowID;
    case SDL_TEXTEDITING: return ev.edit.windowID;
    case SDL_MOUSEMOTION: return ev.motion.windowID;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: return ev.button.windowID;
    case SDL_MOUSEWHEEL: return ev.wheel.windowID;
    default: return 0;
  }
}

void toggle_side() {
  if (!shell.side) return;
  if (shell.side->windowid() != 0)
    shell.side->close();
  else
    shell.side->open(shell.winhandle);
}

// One SDL event, as the window procedure handles the matching window message.
void handle_event(const SDL_Event &ev, bool *close_requested) {
  if (shell.side) {
    // The side window's own events are its own; the grave key there closes it.
    const uint32_t id = shell.side->windowid();
    if (id != 0 && event_window(ev) == id) {
      if ((ev.type == SDL_WINDOWEVENT && ev.window.event == SDL_WINDOWEVENT_CLOSE) ||
          (ev.type == SDL_KEYDOWN && ev.key.keysym.scancode == SDL_SCANCODE_GRAVE && !ev.key.repeat))
        shell.side->close();
      else
        shell.side->event(&ev);
      return;
    }
    if ((ev.type == SDL_KEYDOWN || ev.type == SDL_KEYUP) && ev.key.keysym.scancode == SDL_SCANCODE_GRAVE) {
      if (ev.type == SDL_KEYDOWN && !ev.key.repeat) toggle_side();
      return;
    }
  }
  switch (ev.type) {
    case SDL_SYSWMEVENT:
      // The window destroyed from outside ends the run as a close request does.
      if (sdl_x11_window_gone(ev)) *close_requested = true;
      break;
    case SDL_QUIT:
      *close_requested = true;
      break;
    case SDL_WINDOWEVENT:
      switch (ev.window.event) {
        case SDL_WINDOWEVENT_CLOSE:
          *close_requested = true;
          break;
        case SDL_WINDOWEVENT_SIZE_CHANGED:
        case SDL_WINDOWEVENT_RESIZED:
          update_client_size();
          shell.dirty = true;
          break;
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_SHOWN:
          shell.dirty = true;
          break;
        case SDL_WINDOWEVENT_LEAVE:
          pointer_left();
          break;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
          shell.appactive = 1;
          // Buttons may have changed while the events went elsewhere.
          for (int slot = 0; slot < ZVL_PAD_COUNT; ++slot) pad_refresh(slot);
          break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
          // No key-up will reach this window for keys released elsewhere.
          shell.appactive = 0;
          sdl_releasekeys();
          break;
        default:
          break;
      }
      break;
    case SDL_KEYDOWN:
      if (ev.key.keysym.scancode == SDL_SCANCODE_F10) {
        // F10 belongs to the window (full screen), as on Windows where it never reaches the table.
        if (!ev.key.repeat) toggle_fullscreen();
        break;
      }
      sdl_keydown(ev.key.keysym.scancode, sdl_vkey(ev.key.keysym.scancode, ev.key.keysym.sym), ev.key.repeat);
      break;
    case SDL_KEYUP:
      if (ev.key.keysym.scancode != SDL_SCANCODE_F10) sdl_keyup(ev.key.keysym.scancode);
      break;
    case SDL_MOUSEMOTION: {
      // SDL's own state is in window pixels; the event's may be in frame pixels (full screen
      // keeps a logical size on the renderer).
      int x = 0, y = 0;
      SDL_GetMouseState(&x, &y);
      g_mouse_x = x;
      g_mouse_y = y;
      break;
    }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      sdl_mousebutton(ev.button.button, ev.type == SDL_MOUSEBUTTONDOWN);
      break;
    case SDL_MOUSEWHEEL: {
      int32_t y = ev.wheel.y;
      if (ev.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) y = -y;
      // A sideways-only turn is another message on Windows; it does not move this wheel.
      if (y == 0 && ev.wheel.x != 0) break;
      sdl_mousewheel(y);
      break;
    }
    case SDL_JOYDEVICEADDED:
      joystick_open(ev.jdevice.which);
      break;
    case SDL_JOYDEVICEREMOVED:
      if (shell.joystick && ev.jdevice.which == shell.joystick_id) {
        joystick_close();
        if (SDL_NumJoysticks() > 0) joystick_open(0);
      }
      break;
    case SDL_JOYAXISMOTION:
    case SDL_JOYBUTTONDOWN:
    case SDL_JOYBUTTONUP:
      if (shell.joystick && ev.jaxis.which == shell.joystick_id) joystick_refresh();
      break;
    case SDL_CONTROLLERDEVICEADDED:
      pad_open(ev.cdevice.which);
      break;
    case SDL_CONTROLLERDEVICEREMOVED: {
      const int slot = pad_slot(ev.cdevice.which);
      if (slot >= 0) {
        pad_close(slot);
        // A controller that found no free pad before takes the freed one.
        for (int i = 0, n = SDL_NumJoysticks(); i < n; ++i)
          if (SDL_IsGameController(i)) pad_open(i);
      }
      break;
    }
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP:
    case SDL_CONTROLLERAXISMOTION: {
      const int slot = pad_slot(ev.type == SDL_CONTROLLERAXISMOTION ? ev.caxis.which : ev.cbutton.which);
      if (slot >= 0) pad_refresh(slot);
      break;
    }
    case SDL_DROPFILE:
      // A file dropped on the window: the worker takes it (the running program makes way for it).
      if (ev.drop.file) {
        ZVL_ll_dropfile(ev.drop.file);
        SDL_free(ev.drop.file);
      }
      break;
    default:
      if (ev.type == shell.wake_event) {
        std::lock_guard<std::mutex> hold(shell.lock);
        shell.wake_pending = false;
      }
      break;
  }
}

// The frame as large as it fits the client area with its shape kept, centred.
SDL_Rect fitted(int frame_w, int frame_h, int client_w, int client_h) {
  const float scale = std::min(static_cast<float>(client_w) / frame_w, static_cast<float>(client_h) / frame_h);
  SDL_Rect r;
  r.w = static_cast<int>(std::floor(frame_w * scale));
  r.h = static_cast<int>(std::floor(frame_h * scale));
  r.x = (client_w - r.w) / 2;
  r.y = (client_h - r.h) / 2;
  return r;
}

// The newest frame straight into the window's surface: the one copy of a presentation. The
// frame is read under the lock (the worker may hand over the next one meanwhile); the surface is
// sent to the screen after it. False when the window has no surface to draw into.
bool draw_surface() {
  SDL_Surface *surface = SDL_GetWindowSurface(shell.winhandle);
  if (surface == nullptr) return false;
  const SDL_Rect all = {0, 0, surface->w, surface->h};
  bool drawn = false;
  {
    std::lock_guard<std::mutex> hold(shell.lock);
    if (shell.frame != nullptr && shell.frame_w > 0 && shell.frame_h > 0) {
      SDL_Rect place = fitted(shell.frame_w, shell.frame_h, surface->w, surface->h);
      // The bars around the picture; none when it covers the surface.
      const Uint32 black = SDL_MapRGB(surface->format, 0, 0, 0);
      const SDL_Rect bars[4] = {{0, 0, surface->w, place.y},
                                {0, place.y + place.h, surface->w, surface->h - place.y - place.h},
                                {0, place.y, place.x, place.h},
                                {place.x + place.w, place.y, surface->w - place.x - place.w, place.h}};
      for (const SDL_Rect &bar : bars)
        if (bar.w > 0 && bar.h > 0) SDL_FillRect(surface, &bar, black);
      SDL_Surface *source = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint32_t *>(shell.frame), shell.frame_w,
                                                               shell.frame_h, 32, shell.frame_w * 4,
                                                               SDL_PIXELFORMAT_RGB888);
      if (source != nullptr) {
        SDL_SetSurfaceBlendMode(source, SDL_BLENDMODE_NONE);
        drawn = SDL_BlitScaled(source, nullptr, surface, &place) == 0;
        SDL_FreeSurface(source);
      }
    }
  }
  if (!drawn) SDL_FillRect(surface, &all, SDL_MapRGB(surface->format, 0, 0, 0));
  SDL_UpdateWindowSurface(shell.winhandle);
  return drawn;
}

void note_shown() {
  shell.frames_shown.fetch_add(1, std::memory_order_relaxed);
  uint64_t expected = 0;
  const uint64_t now = now_ns();
  if (shell.first_shown_ns.compare_exchange_strong(expected, now) && std::getenv("TELLARIX_STATS") != nullptr)
    std::fprintf(stderr, "tellarix: first frame on the screen %.1f ms after start (epoch_us=%lld)\n",
                 static_cast<double>(now - g_start_ns) / 1e6, epoch_us());
}

void draw() {
  shell.dirty = false;
  if (shell.renderer == nullptr) {
    if (draw_surface()) {
      note_shown();
      wake_poll();
    }
    return;
  }
  // The frame keeps its shape whatever the window's: bars at the sides or above and below.
  const bool want_logical = shell.texture != nullptr;
  if (want_logical || shell.logical) {
    SDL_RenderSetLogicalSize(shell.renderer, want_logical ? shell.texture_w : 0, want_logical ? shell.texture_h : 0);
    shell.logical = want_logical;
  }
  SDL_SetRenderDrawColor(shell.renderer, 0, 0, 0, 255);
  SDL_RenderClear(shell.renderer);
  if (shell.texture) {
    SDL_RenderCopy(shell.renderer, shell.texture, nullptr, nullptr);
    note_shown();
  }
  SDL_RenderPresent(shell.renderer);
  if (shell.texture) wake_poll();
}

// Takes over what the worker left: a new caption, a new frame; draws when anything changed.
void refresh() {
  char title[sizeof shell.title];
  bool new_title = false, new_frame = false, to_fullscreen = false;
  {
    std::lock_guard<std::mutex> hold(shell.lock);
    to_fullscreen = shell.fullscreen_pending;
    shell.fullscreen_pending = false;
    if (shell.title_pending) {
      std::memcpy(title, shell.title, sizeof title);
      shell.title_pending = false;
      new_title = true;
    }
    if (shell.frame && shell.frame_serial != shell.shown_serial) {
      if (shell.renderer == nullptr) {
        // Drawn from the frame itself below.
      } else if (!shell.texture || shell.texture_w != shell.frame_w || shell.texture_h != shell.frame_h) {
        if (shell.texture) SDL_DestroyTexture(shell.texture);
        shell.texture = SDL_CreateTexture(shell.renderer, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING,
                                          shell.frame_w, shell.frame_h);
        shell.texture_w = shell.texture ? shell.frame_w : 0;
        shell.texture_h = shell.texture ? shell.frame_h : 0;
        if (!shell.texture) _dbg_printf("SDL: could not create the frame texture: %s\n", SDL_GetError());
      }
      if (shell.renderer != nullptr && shell.texture)
        SDL_UpdateTexture(shell.texture, nullptr, shell.frame, shell.frame_w * 4);
      shell.shown_serial = shell.frame_serial;
      new_frame = true;
    }
  }
  if (new_title) SDL_SetWindowTitle(shell.winhandle, title);
  if (to_fullscreen && !shell.fullscreen) toggle_fullscreen();
  if (new_frame || shell.dirty) draw();
}

// A renderer only when the environment names one (SDL_RENDER_DRIVER): by default frames go
// straight into the window's surface, SDL's software path without a renderer's texture and its
// copy. A window system without a surface of its own gets whatever renderer works.
SDL_Renderer *create_renderer(SDL_Window *window) {
  if (SDL_GetHint(SDL_HINT_RENDER_DRIVER) == nullptr && SDL_GetWindowSurface(window) != nullptr) return nullptr;
  SDL_Renderer *renderer = SDL_CreateRenderer(window, -1, 0);
  if (renderer == nullptr) renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
  return renderer;
}

// Closes audio, joystick, texture, renderer and window; SDL itself too when no other thread can
// be inside it any more. Without quit_sdl the process is about to end: the audio device is only
// silenced (closing it waits for its thread, which a slow sound server can hold up for seconds)
// and SDL's subsystems, whose shutdown joins their threads too, are left to the process's end.
void close_window(bool quit_sdl) {
  sdl_gamedevices_stop();
  {
    std::lock_guard<std::mutex> hold(shell.lock);
    shell.sdl_up = false;  // no more events pushed from other threads
  }
  if (shell.side && shell.side->windowid() != 0) shell.side->close();
  if (quit_sdl)
    sdl_audio_close();
  else
    sdl_audio_silence();
  if (shell.joystick) SDL_JoystickClose(shell.joystick);
  shell.joystick = nullptr;
  pads_closeall();
  if (shell.texture) SDL_DestroyTexture(shell.texture);
  shell.texture = nullptr;
  if (shell.renderer) SDL_DestroyRenderer(shell.renderer);
  shell.renderer = nullptr;
  sdl_x11_unwatch();
  if (shell.winhandle) SDL_DestroyWindow(shell.winhandle);
  shell.winhandle = nullptr;
  if (quit_sdl) SDL_Quit();
  ZVL_ll_setdriver(nullptr);
}

// Another thread is ending the process: silence the audio device and close the window for it,
// then stay out of its way; the process ends at once.
[[noreturn]] void close_for_exit() {
  close_window(false);
  {
    std::lock_guard<std::mutex> hold(shell.lock);
    shell.ui_closed = true;
    shell.changed.notify_all();
  }
  for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

// Exit handler: a thread other than the UI thread (the worker, on Escape or a failed assertion)
// ends the process while the window is open.
void on_process_exit() {
  if (!shell.running.load()) return;
  if (std::this_thread::get_id() == shell.ui_thread) {
    sdl_audio_silence();
    return;
  }
  shell.exit_requested = true;
  std::unique_lock<std::mutex> hold(shell.lock);
  wake_locked();
  shell.changed.wait_for(hold, kExitWait, [] { return shell.ui_closed.load(); });
  if (!shell.ui_closed) {
    hold.unlock();
    sdl_audio_silence();  // at least no mixer runs under the clean-up
  }
}

void worker_main() {
  t_is_worker = true;
  const int status = shell.worker();
  shell.worker_status = status;
  {
    std::lock_guard<std::mutex> hold(shell.lock);
    shell.exitflag = 1;
    wake_locked();
    shell.changed.notify_all();
  }
}

void join_worker() {
  shell.threadhandle->join();
  shell.threadhandle->~thread();
  shell.threadhandle = nullptr;
}

// Asks the worker to stop at its next driver call and waits for that (or for its return, or for
// it to end the process itself) up to kStopWait. True when it is parked or has returned.
bool stop_worker() {
  shell.stopping = true;
  wake_poll();
  std::unique_lock<std::mutex> hold(shell.lock);
  shell.changed.wait_for(hold, kStopWait, [] {
    return shell.worker_parked.load() || shell.exitflag.load() || shell.exit_requested.load();
  });
  return shell.worker_parked || shell.exitflag;
}

// The connection to the X server broke (the window's client was killed, the server went away):
// nothing more can be shown, so the process ends as after a close, with status 0.
[[noreturn]] void on_connection_lost() {
  const bool quiet = stop_worker();
  if (shell.exit_requested) {
    // The worker is ending the process already: silence the device for it and stay out of its way.
    sdl_audio_silence();
    {
      std::lock_guard<std::mutex> hold(shell.lock);
      shell.sdl_up = false;
      shell.ui_closed = true;
      shell.changed.notify_all();
    }
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
  }
  _dbg_printf("closing windows\n");
  {
    std::lock_guard<std::mutex> hold(shell.lock);
    shell.sdl_up = false;
  }
  sdl_audio_silence();
  ZVL_ll_setdriver(nullptr);
  std::fflush(nullptr);
  // With the worker parked the process's clean-up is safe; a busy worker would run under it.
  if (quiet) std::exit(shell.exitflag && !shell.worker_parked ? shell.worker_status.load() : 0);
  std::_Exit(0);
}

// SDL's joystick and game controller subsystems. Game controllers come as device events, one for
// each already attached too.
void start_gamedevices() {
  shell.gamedevices = true;
  if (SDL_InitSubSystem(SDL_INIT_JOYSTICK) != 0) _dbg_printf("SDL: no joystick support: %s\n", SDL_GetError());
  if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0)
    _dbg_printf("SDL: no game controller support: %s\n", SDL_GetError());
  if (std::getenv("TELLARIX_STATS") != nullptr) std::fprintf(stderr, "tellarix: game controllers started\n");
}

// Where SDL would put its window when there is nowhere to show one.
bool no_display_driver() {
  const char *driver = SDL_GetCurrentVideoDriver();
  if (driver == nullptr) return true;
  if (std::strcmp(driver, "offscreen") != 0 && std::strcmp(driver, "dummy") != 0) return false;
  // Asked for by name: the caller knows what it is doing.
  const char *wanted = SDL_getenv("SDL_VIDEODRIVER");
  return wanted == nullptr || std::strstr(wanted, driver) == nullptr;
}

// The largest scale up to the one asked for whose window fits the first display's usable area
// (the whole display less panels); one line says so when the scale had to be reduced.
int fitting_scale(int scale) {
  SDL_Rect area{};
  if (SDL_GetDisplayUsableBounds(0, &area) != 0 || area.w <= 0 || area.h <= 0) return scale;
  int fits = scale;
  while (fits > 1 && (kBaseWidth * fits > area.w || kBaseHeight * fits > area.h)) --fits;
  if (fits != scale)
    std::fprintf(stderr, "tellarix: scale %d does not fit the screen (%dx%d), using scale %d\n", scale, area.w,
                 area.h, fits);
  return fits;
}

// The one line for a run that cannot have a window; status 2 as for other unusable set-ups.
int no_window(const char *why) {
  std::fprintf(stderr, "tellarix: no window can be opened (%s); --headless runs without one\n", why);
  return 2;
}

}  // namespace

int sdl_run(int scale, bool fullscreen, int (*worker)()) {
  if (worker == nullptr || shell.running) return 1;
  if (scale < 1) scale = 1;
  if (scale > kMaxScale) scale = kMaxScale;

  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
  SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "0");
  // The software renderer draws straight into the window (shared memory on X11) rather than
  // through a GL texture: for frames this small it costs a fraction of the CPU, memory and
  // start-up time of a GL context. SDL_RENDER_DRIVER=opengl in the environment chooses GL.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  sdl_x11_install();
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
    const std::string why = SDL_GetError();
    SDL_Quit();
    return no_window(why.c_str());
  }
  if (no_display_driver()) {
    // Without a display SDL falls back to drawing into memory: a window nobody can see or close.
    SDL_Quit();
    return no_window("no display");
  }
  // Joysticks and game controllers once there is one (at once when SDL is told of a device of its
  // own); the event loop watches for one coming.
  shell.gamedevices = false;
  if (SDL_getenv("SDL_JOYSTICK_DEVICE") != nullptr || sdl_gamedevices_atstart(sdl_gamedevices_folder()))
    start_gamedevices();
  sdl_audio_startup();

  shell.wake_event = SDL_RegisterEvents(1);
  shell.fullscreen = false;
  shell.own_fullscreen = false;
  // Shown only once the renderer exists: a GL renderer would otherwise replace the window that
  // was just put on the screen with a new one.
  Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIDDEN;
  scale = fitting_scale(scale);
  shell.winhandle = SDL_CreateWindow("Zolvane", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, kBaseWidth * scale,
                                     kBaseHeight * scale, flags);
  if (shell.winhandle) shell.renderer = create_renderer(shell.winhandle);
  if (!shell.winhandle || (!shell.renderer && !SDL_GetWindowSurface(shell.winhandle))) {
    const std::string why = SDL_GetError();
    close_window(true);
    return no_window(why.c_str());
  }
  SDL_ShowWindow(shell.winhandle);
  sdl_x11_watch(shell.winhandle, on_connection_lost);
  if (fullscreen) toggle_fullscreen();  // once shown, where the window manager (if any) sees it
  SDL_ShowCursor(SDL_DISABLE);  // SDL hides it over the client area only
  SDL_DisableScreenSaver();
  SDL_RaiseWindow(shell.winhandle);
  update_client_size();
  shell.dirty = true;
  shell.appactive = 1;
  g_mouse_buttons = 0;

  shell.ui_thread = std::this_thread::get_id();
  shell.worker = worker;
  shell.exitflag = 0;
  shell.stopping = false;
  shell.worker_parked = false;
  shell.exit_requested = false;
  shell.ui_closed = false;
  {
    std::lock_guard<std::mutex> hold(shell.lock);
    shell.sdl_up = true;
    shell.wake_pending = false;
  }
  static bool exit_handler = false;
  if (!exit_handler) exit_handler = std::atexit(on_process_exit) == 0;
  ZVL_ll_setdriver(&kSdlDriver);
  shell.running = true;
  draw();  // black until the first frame
  shell.threadhandle = new (shell.thread_storage) std::thread(worker_main);

  if (shell.side && shell.side_atstart && !shell.side->open(shell.winhandle))
    std::fprintf(stderr, "tellarix: the debugger window could not be opened: %s\n", SDL_GetError());

  bool close_requested = false;
  while (!close_requested && !shell.exitflag) {
    SDL_Event ev;
    // The side window follows the machine at the frame rate; the game window wakes the loop itself.
    const bool side = shell.side && shell.side->windowid() != 0;
    if (SDL_WaitEventTimeout(&ev, side ? 20 : 100)) {
      handle_event(ev, &close_requested);
      while (SDL_PollEvent(&ev)) handle_event(ev, &close_requested);
      wake_poll();  // a polling wait of the worker looks at the input now
    }
    if (shell.exit_requested) close_for_exit();
    if (sdl_x11_window_gone()) close_requested = true;
    if (!shell.gamedevices && sdl_gamedevices_arrived()) start_gamedevices();
    if (!close_requested) {
      refresh();
      if (shell.side && shell.side->windowid() != 0) shell.side->refresh();
      sdl_audio_tend();
    }
  }

  int status = 0;
  if (shell.exitflag && !close_requested) {
    // The application returned: its thread ends by itself.
    join_worker();
    status = shell.worker_status;
    close_window(true);
  } else {
    _dbg_printf("closing windows\n");
    const bool quiet = stop_worker();
    if (shell.exit_requested) close_for_exit();
    if (shell.exitflag) {
      join_worker();
    }
    close_window(quiet);
    if (!quiet) {
      // The worker is busy outside the driver and cannot be stopped; returning would run the
      // process's clean-up under it.
      std::fflush(nullptr);
      std::_Exit(0);
    }
    // A parked worker stays parked; it holds nothing.
  }
  shell.running = false;
  return status;
}

void sdl_setsidewindow(const SdlSideWindow *side, bool openatstart) {
  shell.side = side;
  shell.side_atstart = side != nullptr && openatstart;
}

SdlStats sdl_getstats() {
  return {shell.frames_presented.load(), shell.frames_shown.load(),
          shell.first_shown_ns.load(), shell.fullscreen.load() ? 1 : 0};
}

const ZVL_ll_driver *sdl_driver() { return &kSdlDriver; }

void sdl_wake_ui() {
  std::lock_guard<std::mutex> hold(shell.lock);
  wake_locked();
}
