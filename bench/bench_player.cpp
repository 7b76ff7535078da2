// Cost of the player's machine snapshots: the rewind ring's work per frame (a snapshot every fifth
// frame, averaged over frames) and per snapshot, a step back, and writing and reading a state file,
// on our CHIP-8 demo and on the tellarix demo, which redraws its whole 256x192 picture every frame
// and plays a sample. The counters report the ring's memory once it holds its full 10 seconds.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "machine/chip8.h"
#include "emulator/main.h"
#include "hw_common/timer.h"
#include "hw_common/video.h"
#include "emulator/chip8host.h"
#include "hw_headless/headless.h"
#include "player/rewind.h"
#include "player/statefile.h"

namespace {

const char *const kPrograms[] = {"snake.ch8", "sunset.ch8"};

PlayerProgram setup(int which) {
  chip8host_startheadless(headless_install);
  ZVL_InitVideo(320, 240, 32, 0);
  std::ifstream in(std::string(TELLARIX_SOURCE_DIR "/res/") + kPrograms[which], std::ios::binary);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  for (size_t i = 0; i < bytes.size(); ++i) chip8_memwrite(static_cast<uint32_t>(i), bytes[i]);
  chip8.chip_romsize = static_cast<int32_t>(bytes.size());
  chip8_resetcpu();
  PlayerProgram id;
  id.size = static_cast<uint32_t>(bytes.size());
  id.checksum = static_cast<uint16_t>(chip8_calcchecksum());
  player_rewindreset();
  return id;
}

void report_ring(benchmark::State &state) {
  state.counters["ring_MB"] = static_cast<double>(player_rewindmemory()) / (1 << 20);
  state.counters["snapshots"] = player_rewindcount();
  state.counters["diff_bytes_each"] =
      player_rewind.diffs.empty() ? 0.0
                                  : static_cast<double>(player_rewind.diffbytes) / static_cast<double>(player_rewind.diffs.size());
}

// The ring's share of each frame: the emulated frame itself is not timed.
void BM_RewindPerFrame(benchmark::State &state) {
  setup(static_cast<int>(state.range(0)));
  for (int f = 0; f < 600; ++f) {  // fill 10 s and more
    coremain_frame();
    player_rewindframe();
  }
  for (auto _ : state) {
    state.PauseTiming();
    coremain_frame();
    state.ResumeTiming();
    player_rewindframe();
  }
  state.SetLabel(kPrograms[state.range(0)]);
  report_ring(state);
}
BENCHMARK(BM_RewindPerFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// One snapshot, the most expensive frame.
void BM_RewindSnapshot(benchmark::State &state) {
  setup(static_cast<int>(state.range(0)));
  for (int f = 0; f < 600; ++f) {
    coremain_frame();
    player_rewindframe();
  }
  for (auto _ : state) {
    state.PauseTiming();
    coremain_frame();
    state.ResumeTiming();
    player_rewindsnapshot();
  }
  state.SetLabel(kPrograms[state.range(0)]);
  report_ring(state);
}
BENCHMARK(BM_RewindSnapshot)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The bound in the worst case: every snapshot finds all of memory and the picture changed (as if
// a program rewrote its whole 1 MiB between snapshots). The ring then holds fewer seconds, never
// more memory.
void BM_RewindWorstCase(benchmark::State &state) {
  setup(1);
  uint64_t x = 0x9E3779B97F4A7C15ull;
  auto scribble = [&x] {
    for (uint32_t k = 0; k < static_cast<uint32_t>(CHIP8_MEMORYSIZE); k += 8) {
      x ^= x << 13, x ^= x >> 7, x ^= x << 17;
      for (uint32_t b = 0; b < 8; ++b) chip8_memwrite(k + b, static_cast<uint8_t>(x >> (8 * b)));
    }
    uint64_t y = x;
    for (uint8_t &p : chip8.tellarixbuffer) p = static_cast<uint8_t>(y = y * 6364136223846793005ull + 1);
  };
  for (int f = 0; f < 40; ++f) {
    scribble();
    player_rewindsnapshot();
  }
  for (auto _ : state) {
    state.PauseTiming();
    scribble();
    state.ResumeTiming();
    player_rewindsnapshot();
  }
  report_ring(state);
}
BENCHMARK(BM_RewindWorstCase)->Unit(benchmark::kMicrosecond);

void BM_RewindStep(benchmark::State &state) {
  setup(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();
    if (player_rewindcount() < 2) {
      for (int f = 0; f < 600; ++f) {
        coremain_frame();
        player_rewindframe();
      }
    }
    state.ResumeTiming();
    player_rewindstep();
  }
  state.SetLabel(kPrograms[state.range(0)]);
}
BENCHMARK(BM_RewindStep)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_StateFileWriteRead(benchmark::State &state) {
  const PlayerProgram id = setup(static_cast<int>(state.range(0)));
  for (int f = 0; f < 100; ++f) coremain_frame();
  std::vector<uint8_t> file, image;
  std::string why;
  for (auto _ : state) {
    player_encodestate(id, &file);
    if (!player_decodestate(file.data(), file.size(), id, &image, &why) ||
        !player_apply(image.data(), image.size(), &why))
      state.SkipWithError(why.c_str());
  }
  state.SetLabel(kPrograms[state.range(0)]);
  state.counters["file_bytes"] = static_cast<double>(file.size());
}
BENCHMARK(BM_StateFileWriteRead)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
