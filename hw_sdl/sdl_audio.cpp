// The SDL audio device under the audio output. SDL pulls sound through a callback on its own
// thread, 1024 frames (23 ms) at a time, and keeps its own queue towards the hardware behind that:
// ZVL_audio_pull fills each request with sound mixed at that moment, so a sound the machine
// starts reaches the device at its next request, within about 23 ms.
#include <SDL.h>

#include <atomic>
#include <cstring>

#include "hw_common/audio.h"
#include "hw_sdl/sdl_internal.h"
#include "runtime/debug.h"

namespace {

// Frames SDL asks for at a time: the most a started sound waits for the device. Half the ring's
// buffer; the mixer does not care how its output is cut up.
constexpr int kDeviceFrames = 1024;

struct SdlAudio {
  bool available = false;                    // the audio subsystem started (UI thread, before the worker)
  std::atomic<SDL_AudioDeviceID> device{0};  // the open device, 0 when none
  uint8_t silence = 0;                       // set while the device is closed
};
SdlAudio sdlaudio;

void audio_callback(void *, Uint8 *stream, int len) {
  if (len <= 0) return;
  // The output writes nothing once it is being closed down: silence then.
  std::memset(stream, sdlaudio.silence, static_cast<size_t>(len));
  ZVL_audio_pull(stream, static_cast<uint32_t>(len));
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
  SDL_AudioSpec have{};
  want.freq = static_cast<int>(frequency);
  want.format = bits == 8 ? AUDIO_U8 : AUDIO_S16SYS;
  want.channels = static_cast<Uint8>(channels);
  want.samples = kDeviceFrames;
  want.callback = audio_callback;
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
