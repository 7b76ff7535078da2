// Presenting one frame without the swap: render display memory and scale it onto the screen
// bitmap, for a SuperChip picture (128x64 scaled to 256x192) and a tellarix picture (256x192).
#include <benchmark/benchmark.h>

#include "machine/chip8.h"
#include "machine/chip8draw.h"
#include "graphics/draw.h"
#include "hw_common/timer.h"
#include "hw_common/video.h"
#include "emulator/chip8host.h"
#include "hw_headless/headless.h"

namespace {

// Each benchmark calls this, so it resets the host, video and machine, then fills the CHIP-8
// screen, the tellarix buffer and its palette with fixed byte patterns.
void setup() {
  headless_install();
  chip8host_install();
  ZVL_Initialise();
  ZVL_video_reset();
  ZVL_InitVideo(320, 240, 32, 0);
  chip8host_resetstate();
  chip8_resetcpu();
  // The bitmap is created only while it has no data, so a later benchmark's setup reuses the one
  // an earlier run made.
  if (chip8.tellarixbitmap.data == nullptr) ZVL_CreateBitmap(TELLARIX_WIDTH, TELLARIX_HEIGHT, &chip8.tellarixbitmap);
  for (int i = 0; i < 1024; ++i) chip8.chip_screen[i] = static_cast<uint8_t>(i * 37);
  for (int i = 0; i < TELLARIX_BUFFERSIZE; ++i) chip8.tellarixbuffer[i] = static_cast<uint8_t>(i * 7);
  // Each colour channel steps on its own: entry 2 is 0x020406.
  for (int i = 0; i < 256; ++i) chip8.tellarixpal[i] = static_cast<uint32_t>(i * 0x010203);
}

void BM_PresentSuperChip(benchmark::State &state) {
  setup();
  chip8.chip_extendedmode = 1;
  chip8.chip_screenwidth = 128;
  chip8.chip_screenheight = 64;
  // The bitmap is given the same 128x64 size as the screen mode set above, the source size the
  // scaler reads.
  chip8.chip8bitmap.width = 128;
  chip8.chip8bitmap.height = 64;
  for (auto _ : state) {
    chip8_drawscreen();
    // The 256x192 target at (32, 24) centres it on the 320x240 screen: (320 - 256) / 2 = 32 and
    // (240 - 192) / 2 = 24.
    ZVL_DrawScaledBitmap(32, 24, 256, 192, chip8.chip8bitmap, ZVL_screenbitmap, 0);
    benchmark::DoNotOptimize(ZVL_screenbitmap.data);
  }
}
BENCHMARK(BM_PresentSuperChip)->Unit(benchmark::kMicrosecond);

void BM_PresentTellarix(benchmark::State &state) {
  setup();
  chip8.tellarix_enabled = 1;
  for (auto _ : state) {
    chip8_drawscreen();
    ZVL_DrawBitmap(32, 24, chip8.tellarixbitmap, ZVL_screenbitmap);
    benchmark::DoNotOptimize(ZVL_screenbitmap.data);
  }
}
BENCHMARK(BM_PresentTellarix)->Unit(benchmark::kMicrosecond);

}  // namespace

namespace {

// The two steps of a SuperChip presentation one by one.
void BM_PresentStep(benchmark::State &state) {
  setup();
  chip8.chip_screenwidth = 128;
  chip8.chip_screenheight = 64;
  chip8.chip8bitmap.width = 128;
  chip8.chip8bitmap.height = 64;
  for (auto _ : state) {
    // Argument 0 times the rendering alone and argument 1 the scaling alone.
    switch (state.range(0)) {
      case 0: chip8_drawscreen(); break;
      default: ZVL_DrawScaledBitmap(32, 24, 256, 192, chip8.chip8bitmap, ZVL_screenbitmap, 0); break;
    }
    benchmark::DoNotOptimize(ZVL_screenbitmap.data);
  }
}
BENCHMARK(BM_PresentStep)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
