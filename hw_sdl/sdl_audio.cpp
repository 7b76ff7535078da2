// The SDL audio device under the audio output. SDL pulls sound through a callback on its own
// thread, 1024 frames (23 ms) at a time, and keeps its own queue towards the hardware behind that:
// ZVL_audio_pull fills each request with sound mixed at that moment, so a sound the machine
// starts reaches the device at its next request, within about 23 ms.
//
// SDL 2 keeps a device's thread running while the device is paused, so a program that waits in
// silence would keep a thread that only hands out silence. After a silence of kSdlAudioIdleMs
// (no voice in the mixer's table, or the output paused, all that time) the UI thread has the
// device closed and its thread ends (closing takes SDL about 60 ms, spent on a short-lived thread
// of its own so that the window does not stand still); the next sound wakes the UI thread, which
// opens it again. The worker never waits for SDL there: a sound it starts stays in the voice
// table, unmixed, until the device runs again, and the device's first request mixes it from its
// start.
//
// Threads and locks: `lock` is held across every open and close of the device (the UI thread's,
// the closing thread's and the worker's; the UI thread only tries it, and is woken when the
// closing thread lets go); `feed` is held by the callback while it feeds the output, and by whoever
// changes what the callback may do (attached, paused), so that once they return no mix runs that
// they have forbidden. Nobody holds `feed` while calling SDL, and the callback takes nothing but
// `feed` and the mixer's lock.
#include <SDL.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

#include "hw_common/audio.h"
#include "hw_sdl/sdl_audio.h"
#include "hw_sdl/sdl_internal.h"
#include "runtime/debug.h"
#include "sound/soundsystem.h"

namespace {

// Frames SDL asks for at a time: the most a started sound waits for the device. Half the ring's
// buffer; the mixer does not care how its output is cut up.
constexpr int kDeviceFrames = 1024;
// After a device that would not open again: the next try, at the earliest.
constexpr uint64_t kRetryMs = 1000;

enum DeviceState : int {
  kNone = 0,    // no output (not opened yet, closed down, or the process is ending)
  kOpen = 1,    // the device runs
  kAsleep = 2,  // closed for silence: opens again at the next sound
};

struct SdlAudio {
  bool available = false;  // the audio subsystem started (UI thread, before the worker)

  // Guarded by lock, which is held across SDL's open and close of the device.
  std::mutex lock;
  SDL_AudioDeviceID device = 0;  // 0 when none is open
  SDL_AudioDeviceID closing_device = 0;  // fell silent, to be closed in the background
  SDL_AudioSpec want{};          // the output's format, to open the device again with
  bool failed = false;           // the last try to open it again failed
  uint64_t failed_at = 0;        // when, in ms

  // Guarded by feed, which the callback holds while it runs.
  std::mutex feed;
  bool attached = false;  // the callback feeds the output (else it hands out silence)
  uint8_t silence = 0;    // the format's silent byte

  std::atomic<bool> paused{false};  // written under feed
  std::atomic<int> state{kNone};
  std::atomic<bool> closing{false};     // the background close has not finished
  std::atomic<bool> reopen{false};      // a sound started, or the output was resumed, while asleep
  std::atomic<uint64_t> heard_ms{0};    // the last request mixed with a voice playing (or opening)
  std::atomic<uint32_t> idle_ms{kSdlAudioIdleMs};
  std::atomic<uint32_t> opens{0}, closes{0}, looks{0};
  std::atomic<uint64_t> open_us{0}, close_us{0};  // time spent in SDL opening again, closing
};
SdlAudio sdlaudio;

uint64_t now_us() {
  using namespace std::chrono;
  return static_cast<uint64_t>(duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count());
}

uint64_t now_ms() { return now_us() / 1000; }

void audio_callback(void *, Uint8 *stream, int len) {
  if (len <= 0) return;
  std::lock_guard<std::mutex> hold(sdlaudio.feed);
  std::memset(stream, sdlaudio.silence, static_cast<size_t>(len));
  // The output closed down, the process ending, or paused: silence then.
  if (!sdlaudio.attached || sdlaudio.paused.load()) return;
  if (Soundsystem_Playing()) sdlaudio.heard_ms = now_ms();
  ZVL_audio_pull(stream, static_cast<uint32_t>(len));
}

// Opens the device paused, in the output's format (SDL converts to whatever the hardware
// wants; the callback always sees this format). 0 when it cannot be had. Callers hold lock.
SDL_AudioDeviceID open_device(const SDL_AudioSpec &want) {
  SDL_AudioSpec have{};
  return SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
}

// Closes the device; SDL waits for a running callback and for its thread. Callers hold lock.
void close_device() {
  if (sdlaudio.device != 0) SDL_CloseAudioDevice(sdlaudio.device);
  sdlaudio.device = 0;
}

void set_attached(bool attached) {
  std::lock_guard<std::mutex> hold(sdlaudio.feed);
  sdlaudio.attached = attached;
}

// The UI thread looks at the device's state soon.
void ask_reopen() {
  sdlaudio.reopen = true;
  sdl_wake_ui();
}

// A thread of its own closes a device that fell silent: SDL lets a closing device's thread play
// out two buffers more (46 ms) before it ends, and the UI thread does not wait for that. Whoever
// takes lock next finds the device closed, or closes it itself.
void close_in_background() {
  {
    std::lock_guard<std::mutex> hold(sdlaudio.lock);
    if (sdlaudio.closing_device != 0) {
      const uint64_t start = now_us();
      SDL_CloseAudioDevice(sdlaudio.closing_device);
      sdlaudio.close_us.fetch_add(now_us() - start);
      sdlaudio.closing_device = 0;
    }
  }
  sdlaudio.closing = false;
  // A sound that came meanwhile: the UI thread opens the device for it now.
  if (sdlaudio.reopen.load()) sdl_wake_ui();
}

// Callers hold lock: a device being closed in the background is closed now, here.
void finish_closing() {
  if (sdlaudio.closing_device != 0) SDL_CloseAudioDevice(sdlaudio.closing_device);
  sdlaudio.closing_device = 0;
}

// UI thread: after the silence span with nothing to play, the device closes. A sound started
// while it was closing finds it still open and wakes nobody: the caller looks for one after this.
void close_if_silent() {
  const uint64_t idle = sdlaudio.idle_ms.load();
  if (now_ms() - sdlaudio.heard_ms.load() < idle) return;
  std::lock_guard<std::mutex> hold(sdlaudio.lock);
  if (sdlaudio.state != kOpen || sdlaudio.device == 0) return;
  {
    // Under feed no request is being mixed: a voice that is in the table now waits for the next
    // request rather than going out half-mixed on a device about to close. From here on the
    // closing device hands out silence.
    std::lock_guard<std::mutex> feed(sdlaudio.feed);
    if (!sdlaudio.paused.load() && Soundsystem_Playing()) return;
    sdlaudio.attached = false;
  }
  sdlaudio.closing_device = sdlaudio.device;
  sdlaudio.device = 0;
  sdlaudio.closing = true;
  sdlaudio.state = kAsleep;
  sdlaudio.reopen = true;
  sdlaudio.closes.fetch_add(1);
  try {
    std::thread(close_in_background).detach();
  } catch (const std::system_error &) {
    finish_closing();  // no thread to be had: the UI thread waits for it after all
    sdlaudio.closing = false;
  }
}

// UI thread: a device closed for silence opens again when a voice waits (and the output is not
// paused), the rest of the ring's silent lead-in dropped so the voice is mixed at once.
void reopen_if_wanted() {
  if (sdlaudio.state != kAsleep || !sdlaudio.reopen.load() || sdlaudio.closing.load()) return;
  // The background close holds lock until the old device is closed; it wakes this thread then.
  std::unique_lock<std::mutex> hold(sdlaudio.lock, std::try_to_lock);
  if (!hold.owns_lock() || sdlaudio.state != kAsleep || sdlaudio.closing_device != 0) return;
  const uint64_t now = now_ms();
  if (sdlaudio.failed && now - sdlaudio.failed_at < kRetryMs) return;  // the flag stays for later
  sdlaudio.reopen = false;
  if (sdlaudio.paused.load() || !Soundsystem_Playing()) return;
  // Before the device exists, so that nothing stands between its opening and its start: SDL's
  // thread runs at once and hands out a buffer of silence of its own while the device is paused.
  ZVL_audio_skipleadin();
  set_attached(true);
  const uint64_t start = now_us();
  const SDL_AudioDeviceID device = open_device(sdlaudio.want);
  if (device == 0) {
    if (!sdlaudio.failed) _dbg_printf("AUDIO: could not open the audio device again: %s\n", SDL_GetError());
    sdlaudio.failed = true;
    sdlaudio.failed_at = now;
    sdlaudio.reopen = true;
    return;
  }
  SDL_PauseAudioDevice(device, 0);
  sdlaudio.open_us.fetch_add(now_us() - start);
  sdlaudio.failed = false;
  sdlaudio.device = device;
  sdlaudio.heard_ms = now_ms();
  sdlaudio.state = kOpen;
  sdlaudio.opens.fetch_add(1);
}

}  // namespace

void sdl_audio_startup() {
  sdlaudio.available = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
  if (!sdlaudio.available) _dbg_printf("AUDIO: no audio output: %s\n", SDL_GetError());
}

int sdl_audio_open(uint32_t frequency, int bits, int channels, uint32_t buffer_bytes) {
  sdl_audio_close();
  if (!sdlaudio.available || (bits != 8 && bits != 16) || channels < 1 || channels > 2 || buffer_bytes == 0)
    return 0;
  SDL_AudioSpec want{};
  want.freq = static_cast<int>(frequency);
  want.format = bits == 8 ? AUDIO_U8 : AUDIO_S16SYS;
  want.channels = static_cast<Uint8>(channels);
  want.samples = kDeviceFrames;
  want.callback = audio_callback;
  std::lock_guard<std::mutex> hold(sdlaudio.lock);
  const SDL_AudioDeviceID device = open_device(want);
  if (device == 0) {
    _dbg_printf("AUDIO: could not open the audio device: %s\n", SDL_GetError());
    return 0;
  }
  sdlaudio.want = want;
  sdlaudio.device = device;
  sdlaudio.failed = false;
  {
    std::lock_guard<std::mutex> feed(sdlaudio.feed);
    sdlaudio.silence = bits == 8 ? 128 : 0;
    sdlaudio.attached = true;
    sdlaudio.paused = false;
  }
  sdlaudio.heard_ms = now_ms();
  sdlaudio.reopen = false;
  sdlaudio.state = kOpen;
  SDL_PauseAudioDevice(device, 0);
  return 1;
}

void sdl_audio_close() {
  // Waits for an opening the UI thread is making; once this returns no callback feeds the
  // output, so the ring is free.
  std::lock_guard<std::mutex> hold(sdlaudio.lock);
  sdlaudio.state = kNone;
  set_attached(false);
  close_device();
  finish_closing();
}

void sdl_audio_silence() {
  // Takes only feed (the UI thread may be stuck opening the device): the callback may go on
  // being called, but it hands out silence and never mixes again.
  sdlaudio.state = kNone;
  set_attached(false);
}

void sdl_audio_pause(int pause) {
  {
    std::lock_guard<std::mutex> hold(sdlaudio.feed);
    sdlaudio.paused = pause != 0;
  }
  if (pause) return;
  sdlaudio.heard_ms = now_ms();  // the silence span starts again
  if (sdlaudio.state == kAsleep) ask_reopen();
}

void sdl_audio_wake() {
  if (sdlaudio.state == kAsleep) ask_reopen();
}

void sdl_audio_tend() {
  if (sdlaudio.state == kOpen) close_if_silent();
  reopen_if_wanted();
  sdlaudio.looks.fetch_add(1);
}

void sdl_audio_setidle(uint32_t ms) { sdlaudio.idle_ms = ms != 0 ? ms : kSdlAudioIdleMs; }

SdlAudioStats sdl_audio_stats() {
  const int state = sdlaudio.state.load();
  const int asleep = state == kAsleep && !sdlaudio.closing.load() ? 1 : 0;
  return {state == kOpen ? 1 : 0, asleep, sdlaudio.opens.load(), sdlaudio.closes.load(),
          sdlaudio.looks.load(), sdlaudio.open_us.load(), sdlaudio.close_us.load()};
}
