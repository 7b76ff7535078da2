// Speed of the debugger's loop against the plain frame loop: instructions per second with the
// debugger on and nothing set, with 10 breakpoints and a 16-byte write watchpoint (with and
// without the undo history), and how long stepping back takes once the history is full, one
// instruction and a backwards continue through the whole history. Runs on the headless driver's
// virtual clock, which stands still.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <initializer_list>
#include <string>

#include "debugger/debugger.h"
#include "hw_common/timer.h"
#include "bench/bench_machine.h"
#include "emulator/chip8host.h"
#include "hw_headless/headless.h"
#include "machine/chip8.h"
#include "machine/chip8profile.h"
#include "sound/soundsystem.h"

namespace {

// V1 += 1; V2 += V1 (carry); V3 = V2 >> 1; skip if V1 == 0xFF; V4 ^= V2; I = 0x700; BCD V2 into
// 0x700..0x702 every pass (under the watch); jump back.
const std::initializer_list<uint16_t> kLoop = {0x6001, 0x7101, 0x8214, 0x8326, 0x31FF, 0x8423,
                                               0x7201, 0xA700, 0xF233, 0x1202};

void setup(bool debugger, bool history, bool points) {
  bench_loadmachine(kLoop, CHIP8_PLATFORM_SCHIP);
  chip8.chip_ticksperframe = CHIP8_MAXSPEED;  // 10,000 instructions a frame
  dbg_reset();
  if (!debugger) return;
  dbg_start();
  dbg.history = history;
  dbg.mode = DBG_RUN;
  dbg.stopreason.clear();
  if (points) {
    std::string why;
    for (uint32_t k = 0; k < 10; k++) dbg_addbreakpoint(0x400 + 2 * k, k % 2 ? "v0 == 3" : "", 0, "", &why);
    dbg_addwatch(0x6e0, 16, DBG_WRITE, &why);  // next to the bytes the loop writes
  }
}

// One frame as the main loop runs it; returns the instructions run.
uint64_t frame(bool debugger) {
  chip8.chip_currenttick = 0;
  if (debugger) {
    const uint64_t before = dbg.seq;
    dbg_runframe(1.0f);
    // A watchpoint stop: go on running.
    dbg.mode = DBG_RUN;
    dbg.stopreason.clear();
    return dbg.seq - before;
  }
  uint64_t n = 0;
  do {
    chip8_runcpu(1.0f);
    ++chip8.chip_currenttick;
    ++n;
  } while (chip8_frameticks(1.0f) > static_cast<double>(chip8.chip_currenttick) && chip8.chip_exit == 0);
  return n;
}

// Runs until the history holds all it can (its slots or its byte limit), and a little further.
void fill_history() {
  while (dbg.undo.size() < DBG_HISTORYRECORDS && dbg.historybytes + (1u << 20) < dbg.historylimit) frame(true);
  for (int k = 0; k < 50; k++) frame(true);
}

void run(benchmark::State &state, bool debugger, bool history, bool points) {
  setup(debugger, history, points);
  // The steady state of a long session: the history full, its slots used again.
  if (history) fill_history();
  uint64_t total = 0;
  for (auto _ : state) total += frame(debugger);
  benchmark::DoNotOptimize(chip8.chip_vreg[2]);
  state.counters["instructions/s"] = benchmark::Counter(static_cast<double>(total), benchmark::Counter::kIsRate);
  dbg_reset();
}

void BM_PlainFrameLoop(benchmark::State &state) { run(state, false, false, false); }
BENCHMARK(BM_PlainFrameLoop);

void BM_DebuggerNothingSet(benchmark::State &state) { run(state, true, false, false); }
BENCHMARK(BM_DebuggerNothingSet);

void BM_DebuggerNothingSetWithHistory(benchmark::State &state) { run(state, true, true, false); }
BENCHMARK(BM_DebuggerNothingSetWithHistory);

void BM_Debugger10Breakpoints16ByteWatch(benchmark::State &state) { run(state, true, false, true); }
BENCHMARK(BM_Debugger10Breakpoints16ByteWatch);

void BM_Debugger10Breakpoints16ByteWatchWithHistory(benchmark::State &state) { run(state, true, true, true); }
BENCHMARK(BM_Debugger10Breakpoints16ByteWatchWithHistory);

// Stepping back one instruction and forwards again with the history full (its byte limit).
void BM_ReverseStepFullHistory(benchmark::State &state) {
  setup(true, true, false);
  fill_history();
  state.counters["history instructions"] = static_cast<double>(dbg.undo.size());
  state.counters["history MiB"] = static_cast<double>(dbg.historybytes) / (1 << 20);
  for (auto _ : state) {
    dbg_stepback();
    dbg_stepforward();
  }
  dbg_reset();
}
BENCHMARK(BM_ReverseStepFullHistory)->Unit(benchmark::kMicrosecond);

// A backwards continue that finds nothing: through the whole history to its start, then
// forwards to where it was.
void BM_ReverseContinueWholeHistory(benchmark::State &state) {
  setup(true, true, false);
  fill_history();
  std::string why;
  dbg_addbreakpoint(0x7fe, "", 0, "", &why);  // never reached
  for (auto _ : state) {
    dbg_reverse("rcontinue", 1);
    while (dbg_stepforward()) {
    }
  }
  dbg_reset();
}
BENCHMARK(BM_ReverseContinueWholeHistory)->Unit(benchmark::kMillisecond)->Iterations(3);

double thread_cpu_ms() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// A reverse step at points spread over a 10-minute session (30,000 frames at the designed speed,
// 25 instructions a frame, at XO-CHIP's, 1,200, and at the speed keys' top, 10,000) where the
// ring has run out: the machine goes back to the nearest snapshot and runs forwards to the
// instruction before. Reports the slowest step and the memory the snapshots and the journal hold.
void BM_ReverseStepTenMinuteSession(benchmark::State &state) {
  setup(true, true, false);
  chip8.chip_ticksperframe = static_cast<int32_t>(state.range(0));
  constexpr int kFrames = 30000;
  for (int f = 0; f < kFrames; f++) frame(true);
  const uint64_t head = dbg.seq;
  double worst = 0, worstcpu = 0;
  uint64_t points = 0;
  for (auto _ : state) {
    // Twelve points from the present back to the session's start. The bench goes to each by
    // standing the history there with the ring empty (the way forwards dropped): the step back
    // then restores the nearest snapshot before and runs forwards from it, as one that ran out of
    // ring in a long walk back does.
    ++points;
    const uint64_t at = head - points * head / 13;
    state.PauseTiming();
    dbg.redo.clear();
    dbg.undo.clear();
    dbg.historybytes = 0;
    dbg.position = at + 1;
    state.ResumeTiming();
    const auto t0 = std::chrono::steady_clock::now();
    const double c0 = thread_cpu_ms();
    dbg_stepback();
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    if (dbg.position != at) state.SkipWithError("the step back did not land on the point");
    worst = std::max(worst, ms);
    worstcpu = std::max(worstcpu, thread_cpu_ms() - c0);
  }
  // On a machine shared with other work the wall-clock figure includes waiting for a core.
  state.counters["worst ms"] = worst;
  state.counters["worst cpu ms"] = worstcpu;
  state.counters["session instructions"] = static_cast<double>(head);
  state.counters["snapshots"] = static_cast<double>(dbg.reach.snapshots.size());
  state.counters["snapshots+journal MiB"] = static_cast<double>(dbg.reach.bytes) / (1 << 20);
  dbg_reset();
}
BENCHMARK(BM_ReverseStepTenMinuteSession)->Arg(50)->Arg(2400)->Arg(CHIP8_MAXSPEED)->Unit(benchmark::kMillisecond)->Iterations(12);

}  // namespace
