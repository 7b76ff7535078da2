// Audio output: a ring of four buffers of 2048 frames. The device plays them in order; each
// buffer it has played is mixed anew (the mixer runs on the device's thread) and queued behind
// the other three, so the mixer works about three buffers ahead of what is heard.
//
// A driver's device takes sound in one of two ways. ZVL_audio_consume reports a buffer played
// (the virtual device: it passes on what it has played) and hands that buffer over before it is
// refilled: four silent buffers, then each refill three buffers after it was mixed.
// ZVL_audio_pull serves a device that asks for sound just before it plays it and keeps its own
// queue behind that (SDL): after the same four buffers of silence it is given sound mixed at the
// moment it asks, so a sound started reaches it at its next request rather than three buffers
// later. The mixer runs over the same frames in the same order either way: what is heard is the
// same, only sooner.
//
// A pulling device may also stop for a while: SDL's closes after a long silence so that its thread
// ends. ZVL_audio_soundstarted tells the driver of each sound started, so that it opens the device
// again; meanwhile nothing is mixed and the voices wait where they are. When the device runs
// again, whatever is left of the silent lead-in is dropped (ZVL_audio_skipleadin), never replayed.
#include "hw_common/audio.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "hw_common/zvl_ll.h"
#include "runtime/debug.h"
#include "sound/soundsystem.h"

namespace {

constexpr uint32_t kFrames = 2048;
constexpr int kBuffers = 4;

struct AudioOutput {
  uint8_t *g_audio_buffer = nullptr;  // kBuffers * g_buffer_size bytes
  uint32_t g_buffer_size = 0;         // bytes
  uint32_t g_sample_size = 0;         // bytes per frame
  int g_cur_buf = 0;
  int g_num_prep_buffers = 0;
  // Read by ZVL_audio_soundstarted, which may run on another thread than the one that opens.
  std::atomic<bool> g_waveout_opened{false};
  int g_audio_paused = 0;
  int g_buffer_waiting = 0;
  int bits = 16;
  std::atomic<bool> stopping{false};
  std::atomic<uint32_t> consumed{0};
  uint64_t pulled_bytes = 0;  // handed out by ZVL_audio_pull since opening
};
AudioOutput audio;

void fill_silence(uint8_t *buf, uint32_t bytes) { std::memset(buf, audio.bits == 8 ? 128 : 0, bytes); }

}  // namespace

int ZVL_audio_setformat(uint32_t frequency, int bits, uint32_t /*length*/, uint32_t flags) {
  ZVL_audio_closedown();
  if (frequency == 0) return 1;
  Soundsystem_Lock();
  soundsystem.bits = static_cast<uint16_t>(bits);
  soundsystem.channels = (flags & 0x2) ? 2 : 1;
  Soundsystem_Unlock();
  if (bits != 8 && bits != 16) return 0;
  audio.bits = bits;
  audio.g_sample_size = static_cast<uint32_t>(bits / 8) * ((flags & 0x2) ? 2 : 1);
  audio.g_buffer_size = audio.g_sample_size * kFrames;
  _dbg_printf("sample size: %d\nbuffer size: %d\n", static_cast<int>(audio.g_sample_size),
              static_cast<int>(audio.g_buffer_size));
  audio.g_audio_buffer = static_cast<uint8_t *>(std::malloc(kBuffers * audio.g_buffer_size));
  if (audio.g_audio_buffer == nullptr) {
    ZVL_audio_closedown();
    return 0;
  }
  // The first buffers go out before the mixer has run: they hold silence.
  fill_silence(audio.g_audio_buffer, kBuffers * audio.g_buffer_size);
  audio.stopping = false;
  audio.consumed = 0;
  audio.pulled_bytes = 0;
  audio.g_cur_buf = 0;
  audio.g_audio_paused = 0;
  audio.g_buffer_waiting = 0;
  Soundsystem_Lock();
  soundsystem.bufferlength = audio.g_buffer_size / audio.g_sample_size;
  Soundsystem_Unlock();
  const ZVL_ll_driver *driver = ZVL_ll_getdriver();
  if (driver && driver->audio_open) {
    _dbg_printf("open waveout\n");
    audio.g_waveout_opened = true;
    if (!driver->audio_open(frequency, bits, (flags & 0x2) ? 2 : 1, audio.g_buffer_size)) {
      _dbg_printf("AUDIO: error opening audio buffer\n");
      ZVL_audio_closedown();
      return 0;
    }
    _dbg_printf("AUDIO: opening audio device succesful!\n");
    audio.g_num_prep_buffers = kBuffers;
  }
  _dbg_printf("audio opened\n");
  return 1;
}

void fillnextbuffer() {
  if (audio.stopping || audio.g_audio_buffer == nullptr) return;
  const int i = audio.g_cur_buf;
  ZVL_MixBuffers(audio.g_audio_buffer + i * audio.g_buffer_size, audio.g_buffer_size);
  audio.g_cur_buf = (i + 1) % kBuffers;
}

// Hands the oldest queued buffer to the device (out receives g_buffer_size bytes) and refills it.
void ZVL_audio_consume(void *out) {
  if (audio.g_audio_buffer == nullptr) return;
  std::memcpy(out, audio.g_audio_buffer + audio.g_cur_buf * audio.g_buffer_size, audio.g_buffer_size);
  audio.consumed.fetch_add(1, std::memory_order_relaxed);
  fillnextbuffer();
}

void ZVL_audio_pull(void *out, uint32_t bytes) {
  if (audio.g_audio_buffer == nullptr) return;
  auto *dest = static_cast<uint8_t *>(out);
  bytes -= bytes % audio.g_sample_size;
  // The ring's silent buffers queued at opening come first.
  const uint64_t lead_in = static_cast<uint64_t>(kBuffers) * audio.g_buffer_size;
  uint32_t done = 0;
  if (audio.pulled_bytes < lead_in) {
    const uint64_t left = lead_in - audio.pulled_bytes;
    done = left < bytes ? static_cast<uint32_t>(left) : bytes;
    fill_silence(dest, done);
  }
  if (done < bytes) {
    if (audio.stopping)
      fill_silence(dest + done, bytes - done);
    else
      ZVL_MixBuffers(dest + done, bytes - done);
  }
  audio.pulled_bytes += bytes;
  audio.consumed.fetch_add(1, std::memory_order_relaxed);
}

void ZVL_audio_soundstarted() {
  if (!audio.g_waveout_opened.load(std::memory_order_relaxed)) return;
  const ZVL_ll_driver *driver = ZVL_ll_getdriver();
  if (driver && driver->audio_wake) driver->audio_wake();
}

void ZVL_audio_skipleadin() {
  const uint64_t lead_in = static_cast<uint64_t>(kBuffers) * audio.g_buffer_size;
  if (audio.pulled_bytes < lead_in) audio.pulled_bytes = lead_in;
}

uint32_t ZVL_audio_buffersize() { return audio.g_audio_buffer ? audio.g_buffer_size : 0; }

uint32_t ZVL_audio_consumed() { return audio.consumed.load(std::memory_order_relaxed); }

void ZVL_audio_closedown() {
  const ZVL_ll_driver *driver = ZVL_ll_getdriver();
  audio.stopping = true;
  if (audio.g_waveout_opened && driver && driver->audio_close) driver->audio_close();
  audio.g_num_prep_buffers = 0;
  std::free(audio.g_audio_buffer);
  audio.g_audio_buffer = nullptr;
  audio.g_waveout_opened = false;
}

void ZVL_audio_stop() { ZVL_audio_closedown(); }

void ZVL_audio_pause() {
  if (audio.g_audio_paused) return;
  const ZVL_ll_driver *driver = ZVL_ll_getdriver();
  if (audio.g_waveout_opened && driver && driver->audio_pause) driver->audio_pause(1);
  audio.g_audio_paused = 1;
}

int ZVL_audio_resume() {
  if (!audio.g_audio_paused) return 0;
  const ZVL_ll_driver *driver = ZVL_ll_getdriver();
  if (audio.g_waveout_opened && driver && driver->audio_pause) driver->audio_pause(0);
  audio.g_audio_paused = 0;
  return 0;
}

int ZVL_audio_getbuffer(void **address, uint32_t *length) {
  if (address) *address = audio.g_audio_buffer ? audio.g_audio_buffer + audio.g_cur_buf * audio.g_buffer_size : nullptr;
  if (length) *length = audio.g_buffer_size;
  audio.g_buffer_waiting = 1;
  return 1;
}

void ZVL_audio_submitbuffer() {
  audio.g_buffer_waiting = 0;
  audio.g_cur_buf = (audio.g_cur_buf + 1) % kBuffers;
}
