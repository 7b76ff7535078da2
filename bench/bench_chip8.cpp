// Speed of the instruction step: instructions per second of chip8_runcpu on an arithmetic and
// jump loop, and on a loop that draws a sprite with every fourth instruction, under the designed
// profile and under one with other behaviour switches. Runs on the
// headless driver's virtual clock, which stands still, so the timers never step; the RealClock
// runs read the process's monotonic clock instead, as the window's driver does, so they pay for
// every reading the 50 Hz timers make (and step the timers as the clock moves).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <initializer_list>

#include "machine/chip8.h"
#include "machine/chip8draw.h"
#include "machine/chip8profile.h"
#include "hw_common/timer.h"
#include "hw_common/zvl_ll.h"
#include "bench/bench_machine.h"
#include "emulator/chip8host.h"
#include "hw_headless/headless.h"
#include "sound/soundsystem.h"

namespace {

void setup(std::initializer_list<uint16_t> words, Chip8Platform platform = CHIP8_PLATFORM_SCHIP) {
  bench_loadmachine(words, platform);
  chip8_memwrite(0x100, 0xF0);
  chip8_memwrite(0x101, 0x90);
  chip8_memwrite(0x102, 0xF0);
}

void run(benchmark::State &state) {
  constexpr int kBatch = 1000;
  for (auto _ : state) {
    for (int i = 0; i < kBatch; i++) chip8_runcpu(1.0f);
    chip8.chip_currenttick = 0;
  }
  benchmark::DoNotOptimize(chip8.chip_vreg[2]);
  state.SetItemsProcessed(state.iterations() * kBatch);
  state.counters["instructions/s"] = benchmark::Counter(static_cast<double>(state.iterations() * kBatch),
                                                        benchmark::Counter::kIsRate);
}

void BM_ArithmeticLoop(benchmark::State &state) {
  // V1 += 1; V2 += V1 (carry); V3 = V2 >> 1; skip if V1 == 0xFF; V4 ^= V2; jump back.
  setup({0x6001, 0x7101, 0x8214, 0x8326, 0x31FF, 0x8423, 0x7201, 0x1202});
  run(state);
}
BENCHMARK(BM_ArithmeticLoop);

void BM_DrawLoop(benchmark::State &state) {
  // Point I at a 3-row sprite, draw it, move it, jump back: a draw every fourth instruction.
  setup({0xA300, 0xD013, 0x7003, 0x7101, 0x1202});
  run(state);
}
BENCHMARK(BM_DrawLoop);

// The same two loops with the host's real clock: the headless driver without its clock, so the
// readings come from the monotonic clock the window's driver reads too.
void run_realclock(benchmark::State &state) {
  static ZVL_ll_driver realclock;
  realclock = *ZVL_ll_getdriver();
  realclock.timer_get_ticks = nullptr;
  realclock.timer_wait_until = nullptr;
  ZVL_ll_setdriver(&realclock);
  chip8.chiptime = ZVL_timer_getmillis();
  run(state);
  headless_install();
}

void BM_ArithmeticLoopRealClock(benchmark::State &state) {
  setup({0x6001, 0x7101, 0x8214, 0x8326, 0x31FF, 0x8423, 0x7201, 0x1202});
  run_realclock(state);
}
BENCHMARK(BM_ArithmeticLoopRealClock);

void BM_DrawLoopRealClock(benchmark::State &state) {
  setup({0xA300, 0xD013, 0x7003, 0x7101, 0x1202});
  run_realclock(state);
}
BENCHMARK(BM_DrawLoopRealClock);

void BM_KeyPollLoop(benchmark::State &state) {
  // A program waiting on the keypad: skip if key 5 is held, else jump back. Every other
  // instruction scans the keys, the costliest instruction such a loop runs.
  setup({0x6005, 0xE09E, 0x1202});
  run(state);
}
BENCHMARK(BM_KeyPollLoop);

// The same loops under a profile that is not the designed one: modern CHIP-8 clips sprites at
// both edges, reads one flat memory and counts its timers at 60 Hz in the machine's time.
void BM_ArithmeticLoopModernProfile(benchmark::State &state) {
  setup({0x6001, 0x7101, 0x8214, 0x8326, 0x31FF, 0x8423, 0x7201, 0x1202}, CHIP8_PLATFORM_MODERN);
  run(state);
}
BENCHMARK(BM_ArithmeticLoopModernProfile);

void BM_DrawLoopModernProfile(benchmark::State &state) {
  setup({0xA300, 0xD013, 0x7003, 0x7101, 0x1202}, CHIP8_PLATFORM_MODERN);
  run(state);
}
BENCHMARK(BM_DrawLoopModernProfile);

// And under XO-CHIP: 60 Hz timers, wrapping sprites drawn into the selected planes.
void BM_ArithmeticLoopXoProfile(benchmark::State &state) {
  setup({0x6001, 0x7101, 0x8214, 0x8326, 0x31FF, 0x8423, 0x7201, 0x1202}, CHIP8_PLATFORM_XOCHIP);
  run(state);
}
BENCHMARK(BM_ArithmeticLoopXoProfile);

void BM_DrawLoopXoProfile(benchmark::State &state) {
  setup({0xA300, 0xD013, 0x7003, 0x7101, 0x1202}, CHIP8_PLATFORM_XOCHIP);
  run(state);
}
BENCHMARK(BM_DrawLoopXoProfile);

// A 256x256 palette sprite drawn at the top left of the tellarix picture (its 256x192 visible
// pixels), a quarter of its bytes transparent: the largest draw the dialect can ask for.
void BM_TellarixSprite256(benchmark::State &state) {
  setup({0x1200});
  chip8.tellarix_enabled = 1;
  chip8.tellarix_sprw = 256;
  chip8.tellarix_sprh = 256;
  chip8.tellarix_collisioncolor = 7;
  for (uint32_t k = 0; k < 256 * 256; k++) chip8_memwrite(0x1000 + k, static_cast<uint8_t>(k % 4 == 0 ? 0 : k));
  for (auto _ : state) {
    chip8.chip_iregister = 0x1000;
    chip8_drawsprite8(0, 0, 0);
    benchmark::ClobberMemory();
  }
  state.counters["pixels/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * 256 * 192, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TellarixSprite256)->Unit(benchmark::kMicrosecond);

}  // namespace
