// The way of a sound from Soundsystem_PlaySound to the SDL audio device, measured in the window
// driver: the worker starts a short tone at random moments and times how long it takes until the
// tone's first frames are in the buffer SDL's audio callback fills (the callback mixes them
// there at the device's request). First with the device running ("handed over"), then with the
// device closed after a silence ("reopened": the UI thread is woken, opens the device again and
// its first request mixes the tone).
// Usage: audio [trials, default 40]. Run with a real or a pacing SDL audio driver (disk).
//
// Measured on the development machine (Xvfb, disk driver, 40 trials): handed over min 0.3-0.6,
// mean 11.4-12.5, max 23.3-23.9 ms; reopened min 0.3-0.5, mean 0.7-1.9, max 2.1-34.2 ms (the
// device asks at once once open; the slow ones met a buffer of silence SDL's thread hands out
// before the device's start reaches it); closing 61 ms, off the UI thread; opening 0.2-0.5 ms.
// Through the four-buffer ring it was 139-186 ms.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <thread>
#include <vector>

#include "hw_common/audio.h"
#include "hw_common/timer.h"
#include "hw_common/video.h"
#include "hw_sdl/sdl_audio.h"
#include "hw_sdl/sdl_driver.h"
#include "sound/soundsystem.h"

namespace {

int g_trials = 40;

double ms_between(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

void tone(void *data, uint32_t size) {
  auto *samples = static_cast<int16_t *>(data);
  for (uint32_t i = 0; i < size / 2; ++i) samples[i] = (i / 50) % 2 ? 8000 : -8000;
}

void summary(const char *what, std::vector<double> values) {
  if (values.empty()) {
    std::printf("%-12s no samples\n", what);
    return;
  }
  std::sort(values.begin(), values.end());
  double sum = 0;
  for (double v : values) sum += v;
  std::printf("%-12s min %6.1f  mean %6.1f  max %6.1f ms  (%zu trials)\n", what, values.front(),
              sum / static_cast<double>(values.size()), values.back(), values.size());
}

// Starts the sound and adds the time until its first frames are in SDL's buffer.
void time_first_frames(Sound *sound, std::vector<double> *times) {
  using clock = std::chrono::steady_clock;
  const auto start = clock::now();
  Soundsystem_PlaySound(sound, 0);
  for (;;) {
    // The callback mixes straight into SDL's buffer, under the mixer's lock: once the voice
    // has moved, its first frames are in the device's hands.
    Soundsystem_Lock();
    const bool started = sound->position > 0;
    Soundsystem_Unlock();
    if (started) {
      times->push_back(ms_between(start, clock::now()));
      return;
    }
    if (ms_between(start, clock::now()) > 2000) return;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
}

int worker() {
  ZVL_Initialise();
  ZVL_InitVideo(320, 240, 32, 0);
  Soundsystem_Init(44100, 0, 16, 2);
  if (ZVL_audio_buffersize() == 0) {
    std::printf("no audio device\n");
    return 1;
  }
  Sound sound;
  Soundsystem_CreateSoundStream(&sound, tone, 44100, 16, 1, 4410);
  tone(sound.data, sound.size);
  // Past the silent lead-in (four 2048-frame buffers, eight of the device's requests).
  while (ZVL_audio_consumed() < 10) std::this_thread::sleep_for(std::chrono::milliseconds(5));

  std::mt19937 random(12345);
  std::uniform_int_distribution<int> pause_ms(60, 200);
  std::vector<double> handed, reopened;
  for (int trial = 0; trial < g_trials; ++trial) {
    Soundsystem_StopSound(&sound);
    std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms(random)));
    time_first_frames(&sound, &handed);
  }
  // Now the device closes after 100 ms of silence; each trial waits until it has, then a while
  // more, so the tone wakes a UI thread that is asleep in its event wait.
  sdl_audio_setidle(100);
  for (int trial = 0; trial < g_trials; ++trial) {
    Soundsystem_StopSound(&sound);
    while (!sdl_audio_stats().asleep) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms(random)));
    time_first_frames(&sound, &reopened);
  }
  summary("handed over", handed);
  summary("reopened", reopened);
  const SdlAudioStats stats = sdl_audio_stats();
  if (stats.opens > 0 && stats.closes > 0)
    std::printf("device       closing %.1f ms (off the UI thread), opening again %.1f ms (UI thread) on average (%u times)\n",
                static_cast<double>(stats.close_us) / 1000 / stats.closes,
                static_cast<double>(stats.open_us) / 1000 / stats.opens, stats.opens);
  std::fflush(stdout);
  ZVL_CloseDown();
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc > 1) g_trials = std::max(1, std::atoi(argv[1]));
  return sdl_run(1, false, worker);
}
