// Headless frames per second of the real frame loop (coremain_frame: wait, instructions, present,
// key scan) on the CHIP-8 test programs of the shared program folder, each loaded through the
// program loader and run from its reset. The virtual clock never waits, so this is the speed a
// headless run (--headless --frames N) reaches.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "corefile/corefile.h"
#include "machine/chip8.h"
#include "emulator/main.h"
#include "hw_common/timer.h"
#include "hw_common/video.h"
#include "emulator/chip8host.h"
#include "hw_headless/headless.h"
#include "sound/soundsystem.h"

namespace {

constexpr int kFramesPerProgram = 600;  // a run restarts the program after this many frames

bool start(const std::string &folder, const std::string &name) {
  headless_install();
  chip8host_install();
  ZVL_Initialise();
  ZVL_video_reset();
  ZVL_InitVideo(320, 240, 32, 0);
  Soundsystem_Reset();
  soundsystem.frequency = 44100;
  chip8_resetstate();
  coremain_reset();
  corefile_reset();
  corefile_mountimage(folder.c_str(), 2);
  return coremain_loadprogram(name.c_str()) == 1;
}

void BM_HeadlessFrames(benchmark::State &state, const std::string &name) {
  const std::string folder = std::string(TELLARIX_ROMS_DIR) + "/test-suite";
  if (!std::filesystem::exists(folder + "/" + name)) {
    state.SkipWithError("test programs not found");
    return;
  }
  if (!start(folder, name)) {
    state.SkipWithError("program not loaded");
    return;
  }
  int64_t frames = 0;
  for (auto _ : state) {
    if (chip8.chip_exit != 0 || coremain_state.frames >= kFramesPerProgram) {
      state.PauseTiming();
      start(folder, name);
      state.ResumeTiming();
    }
    coremain_frame();
    ++frames;
  }
  state.counters["frames/s"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
  corefile_reset();
}

BENCHMARK_CAPTURE(BM_HeadlessFrames, chip8_logo, std::string("1-chip8-logo.ch8"));
BENCHMARK_CAPTURE(BM_HeadlessFrames, ibm_logo, std::string("2-ibm-logo.ch8"));
BENCHMARK_CAPTURE(BM_HeadlessFrames, corax, std::string("3-corax+.ch8"));
BENCHMARK_CAPTURE(BM_HeadlessFrames, flags, std::string("4-flags.ch8"));
BENCHMARK_CAPTURE(BM_HeadlessFrames, quirks, std::string("5-quirks.ch8"));
BENCHMARK_CAPTURE(BM_HeadlessFrames, keypad, std::string("6-keypad.ch8"));
BENCHMARK_CAPTURE(BM_HeadlessFrames, beep, std::string("7-beep.ch8"));
BENCHMARK_CAPTURE(BM_HeadlessFrames, scrolling, std::string("8-scrolling.ch8"));

}  // namespace

