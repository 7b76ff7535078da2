// The SDL audio device under the audio output ring. SDL pulls sound through a callback on its
// own thread; each 2048-frame buffer it asks for means the one it had before has been played:
// ZVL_audio_pull has the mixer refill that one and hands over the oldest buffer of the ring.
// When SDL asks for another amount, a staging buffer of one ring buffer evens the sizes out.
#include <SDL.h>

#include <atomic>
#include <cstring>

#include "hw_common/audio.h"
#include "hw_sdl/sdl_internal.h"
#include "runtime/coremem.h"
#include "runtime/debug.h"

namespace {

struct SdlAudio {
  bool available = false;                     // the audio subsystem started (UI thread, before the worker)
  std::atomic<SDL_AudioDeviceID> device{0};   // the open device, 0 when none
  // Touched by the callback while the device runs, by the worker only while it is closed.
  uint8_t *staging = nullptr;
  uint32_t staging_capacity = 0;
  uint32_t buffer_bytes = 0;  // one ring buffer
  uint32_t staging_pos = 0;   // bytes of staging already handed out; buffer_bytes when empty
  uint8_t silence = 0;
};
SdlAudio sdlaudio;

void take_buffer(uint8_t *out) {
  // The ring writes nothing once it is being closed down: hand out silence then.
  std::memset(out, sdlaudio.silence, sdlaudio.buffer_bytes);
  ZVL_audio_pull(out);
}

void audio_callback(void *, Uint8 *stream, int len) {
  uint32_t left = len > 0 ? static_cast<uint32_t>(len) : 0;
  const uint32_t size = sdlaudio.buffer_bytes;
  if (size == 0) {
    std::memset(stream, sdlaudio.silence, left);
    return;
  }
  while (left > 0) {
    if (sdlaudio.staging_pos == size) {
      if (left >= size) {  // the usual case: one whole buffer straight into SDL's
        take_buffer(stream);
        stream += size;
        left -= size;
        continue;
      }
      take_buffer(sdlaudio.staging);
      sdlaudio.staging_pos = 0;
    }
    const uint32_t n = left < size - sdlaudio.staging_pos ? left : size - sdlaudio.staging_pos;
    std::memcpy(stream, sdlaudio.staging + sdlaudio.staging_pos, n);
    sdlaudio.staging_pos += n;
    stream += n;
    left -= n;
  }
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
  if (buffer_bytes > sdlaudio.staging_capacity) {
    if (sdlaudio.staging) wrap_free(sdlaudio.staging);
    sdlaudio.staging = static_cast<uint8_t *>(wrap_malloc(buffer_bytes));
    sdlaudio.staging_capacity = sdlaudio.staging ? buffer_bytes : 0;
    if (!sdlaudio.staging) return 0;
  }
  SDL_AudioSpec want{};
  SDL_AudioSpec have{};
  want.freq = static_cast<int>(frequency);
  want.format = bits == 8 ? AUDIO_U8 : AUDIO_S16SYS;
  want.channels = static_cast<Uint8>(channels);
  want.samples = 2048;
  want.callback = audio_callback;
  sdlaudio.buffer_bytes = buffer_bytes;
  sdlaudio.staging_pos = buffer_bytes;
  sdlaudio.silence = bits == 8 ? 128 : 0;
  // SDL converts to whatever the hardware wants; the callback always sees this format.
  const SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (device == 0) {
    _dbg_printf("AUDIO: could not open the audio device: %s\n", SDL_GetError());
    return 0;
  }
  sdlaudio.device = device;
  SDL_PauseAudioDevice(device, 0);
  return 1;
}

void sdl_audio_close() {
  // SDL waits for a running callback before it returns, so the ring is free afterwards.
  const SDL_AudioDeviceID device = sdlaudio.device.exchange(0);
  if (device != 0) SDL_CloseAudioDevice(device);
}

void sdl_audio_silence() {
  // Pausing takes the device's lock, which a running callback holds: none runs after this.
  const SDL_AudioDeviceID device = sdlaudio.device.exchange(0);
  if (device != 0) SDL_PauseAudioDevice(device, 1);
}

void sdl_audio_pause(int pause) {
  const SDL_AudioDeviceID device = sdlaudio.device.load();
  if (device != 0) SDL_PauseAudioDevice(device, pause ? 1 : 0);
}
