// Speed of the mixer: 16 playing voices mixed into one 2048-frame 16-bit stereo buffer, the
// work the audio thread does for each buffer the device has played.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "sound/soundsystem.h"

namespace {

void BM_Mix16Voices(benchmark::State &state) {
  const bool eightbit = state.range(0) == 8;
  Soundsystem_Reset();
  Soundsystem_Init(44100, 8192, 16, 2);
  std::vector<std::vector<uint8_t>> data(SOUNDSYSTEM_VOICES);
  std::vector<Sound> sounds(SOUNDSYSTEM_VOICES);
  for (int v = 0; v < SOUNDSYSTEM_VOICES; ++v) {
    const uint32_t samples = 3000 + 517 * v;
    data[v].resize(samples * (eightbit ? 1 : 2));
    for (size_t i = 0; i < data[v].size(); ++i) data[v][i] = static_cast<uint8_t>(i * 37 + v);
    Sound &s = sounds[v];
    s.channels = 1;
    s.bits = eightbit ? 8 : 16;
    s.length = samples;
    s.size = static_cast<uint32_t>(data[v].size());
    s.data = data[v].data();
    s.volume = 255;
    s.leftvolume = 128;
    s.rightvolume = 128;
    s.panning = 128;
    Soundsystem_SetFrequency(&s, 11025 + 4000 * v);  // a mix of steps, with loop wraps
    Soundsystem_PlaySound(&s, 1);
  }
  std::vector<int16_t> buffer(2048 * 2);
  for (auto _ : state) {
    ZVL_MixBuffers(buffer.data(), static_cast<uint32_t>(buffer.size() * 2));
    benchmark::DoNotOptimize(buffer.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * 2048);
  Soundsystem_Reset();
}
BENCHMARK(BM_Mix16Voices)->Arg(8)->Arg(16);

}  // namespace
