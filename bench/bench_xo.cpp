// XO-CHIP speed: instructions per second of loops that draw into both planes (8x15 sprites in
// low resolution, 16x16 in high resolution, wrapping at the edges), the same arithmetic loop as
// the designed benchmark under the XO-CHIP profile, and the four-colour rendering of a frame.
// Runs on the headless driver's virtual clock, which stands still, so the timers never step.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <initializer_list>

#include "machine/chip8.h"
#include "machine/chip8draw.h"
#include "machine/chip8xo.h"
#include "hw_common/timer.h"
#include "hw_common/video.h"
#include "bench/bench_machine.h"
#include "emulator/chip8host.h"
#include "hw_headless/headless.h"
#include "sound/soundsystem.h"

namespace {

void setup(std::initializer_list<uint16_t> words) {
  bench_loadmachine(words, CHIP8_PLATFORM_XOCHIP);
  // Sprite data at address 0x1000: 64 bytes, enough for a 16x16 sprite in each plane.
  for (uint32_t k = 0; k < 64; k++) chip8_memwrite(0x1000 - 0x200 + k, static_cast<uint8_t>(k * 29 + 0x35));
}

void run(benchmark::State &state) {
  constexpr int kBatch = 1000;
  for (auto _ : state) {
    for (int i = 0; i < kBatch; i++) chip8_runcpu(1.0f);
    chip8.chip_currenttick = 0;
  }
  benchmark::DoNotOptimize(chip8.chip_vreg[15]);
  state.SetItemsProcessed(state.iterations() * kBatch);
  state.counters["instructions/s"] = benchmark::Counter(static_cast<double>(state.iterations() * kBatch),
                                                        benchmark::Counter::kIsRate);
}

void BM_XoDrawBothPlanesLow(benchmark::State &state) {
  // Both planes; I = 0x1000 (long load); draw 8x15 at (V0, V1); move by (3, 1); jump back.
  setup({0xF301, 0xF000, 0x1000, 0xD01F, 0x7003, 0x7101, 0x1206});
  run(state);
}
BENCHMARK(BM_XoDrawBothPlanesLow);

void BM_XoDrawBothPlanesHigh(benchmark::State &state) {
  // High resolution, both planes; draw 16x16 at (V0, V1); move by (5, 3); jump back.
  setup({0x00FF, 0xF301, 0xF000, 0x1000, 0xD010, 0x7005, 0x7103, 0x1208});
  run(state);
}
BENCHMARK(BM_XoDrawBothPlanesHigh);

void BM_XoArithmeticLoop(benchmark::State &state) {
  // The designed benchmark's loop: V1 += 1; V2 += V1; V3 = V2 >> 1; skip; V4 ^= V2; jump back.
  setup({0x6001, 0x7101, 0x8214, 0x8326, 0x31FF, 0x8423, 0x7201, 0x1202});
  run(state);
}
BENCHMARK(BM_XoArithmeticLoop);

void BM_XoRenderFourColours(benchmark::State &state) {
  setup({0x00FF});
  chip8_runcpu(1.0f);
  for (int k = 0; k < CHIP8_SCREENBYTES; k++) {
    chip8.chip_screen[k] = static_cast<uint8_t>(k * 13);
    chip8.chip_screen2[k] = static_cast<uint8_t>(k * 7 + 3);
  }
  ZVL_video.flags &= ~ZVL_VIDEO_16BIT;
  for (auto _ : state) {
    chip8_drawscreen();
    benchmark::ClobberMemory();
  }
  state.counters["frames/s"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                  benchmark::Counter::kIsRate);
}
BENCHMARK(BM_XoRenderFourColours);

}  // namespace
