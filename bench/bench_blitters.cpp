// Speed of the span blitters and of the drawing paths the emulator uses, in pixels per second.
// Spans are one 320 x 240 frame long (the emulator's screen), so each buffer stays in cache.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "graphics/bitmap.h"
#include "graphics/blitters.h"
#include "graphics/draw.h"

namespace {

constexpr int32_t kSpan = 320 * 240;

std::vector<uint32_t> noise32(uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint32_t> v(kSpan);
  for (auto &p : v) p = rng();
  return v;
}

void report(benchmark::State &state, int64_t pixels_per_iteration) {
  state.SetItemsProcessed(state.iterations() * pixels_per_iteration);
}

void BM_Copy32(benchmark::State &state) {
  auto src = noise32(1);
  std::vector<uint32_t> dst(kSpan);
  for (auto _ : state) {
    CoreBlit_BlitCopy32(dst.data(), src.data(), kSpan);
    benchmark::ClobberMemory();
  }
  report(state, kSpan);
}
BENCHMARK(BM_Copy32);

void BM_Fill32(benchmark::State &state) {
  std::vector<uint32_t> dst(kSpan);
  for (auto _ : state) {
    CoreBlit_BlitFill32(dst.data(), kSpan, 0x00123456);
    benchmark::ClobberMemory();
  }
  report(state, kSpan);
}
BENCHMARK(BM_Fill32);

template <void (*F)(uint32_t *, const uint32_t *, const uint32_t *, int32_t)>
void BM_TwoSource32(benchmark::State &state) {
  auto a = noise32(2), b = noise32(3);
  std::vector<uint32_t> dst(kSpan);
  for (auto _ : state) {
    F(dst.data(), a.data(), b.data(), kSpan);
    benchmark::ClobberMemory();
  }
  report(state, kSpan);
}
BENCHMARK(BM_TwoSource32<CoreBlit_BlitMix32>)->Name("BM_Mix32");
BENCHMARK(BM_TwoSource32<CoreBlit_BlitAdd32>)->Name("BM_Add32");
BENCHMARK(BM_TwoSource32<CoreBlit_BlitQMix32>)->Name("BM_QMix32");
BENCHMARK(BM_TwoSource32<CoreBlit_BlitMul32>)->Name("BM_Mul32");

// The blended drawing passes the destination row as a.
void BM_Mix32InPlace(benchmark::State &state) {
  auto dst = noise32(4), b = noise32(5);
  for (auto _ : state) {
    CoreBlit_BlitMix32(dst.data(), dst.data(), b.data(), kSpan);
    benchmark::ClobberMemory();
  }
  report(state, kSpan);
}
BENCHMARK(BM_Mix32InPlace);

void BM_Transp32(benchmark::State &state) {
  auto src = noise32(6);  // about 1 in 256 pixels transparent
  std::vector<uint32_t> dst(kSpan);
  for (auto _ : state) {
    CoreBlit_BlitTransp32(dst.data(), src.data(), kSpan);
    benchmark::ClobberMemory();
  }
  report(state, kSpan);
}
BENCHMARK(BM_Transp32);

// Scaling works row by row (16.16 positions cover at most 32767 source pixels): 240 rows of
// 160 source pixels doubled to 320.
void BM_Stretch32(benchmark::State &state) {
  auto src = noise32(7);
  std::vector<uint32_t> dst(kSpan);
  for (auto _ : state) {
    for (int32_t y = 0; y < 240; ++y)
      CoreBlit_BlitStretch32(dst.data() + y * 320, src.data() + y * 160, 320, 0, 0x8000);
    benchmark::ClobberMemory();
  }
  report(state, kSpan);
}
BENCHMARK(BM_Stretch32);

void BM_BiLinearStretch32(benchmark::State &state) {
  auto src = noise32(8);
  std::vector<uint32_t> dst(kSpan);
  for (auto _ : state) {
    for (int32_t y = 0; y < 239; ++y)
      CoreBlit_BlitBiLinearStretch32(dst.data() + y * 320, src.data() + y * 160, 320, 160, 0,
                                     0x8000, 0x7F00);
    benchmark::ClobberMemory();
  }
  report(state, 239 * 320);
}
BENCHMARK(BM_BiLinearStretch32);

void BM_Mix16(benchmark::State &state) {
  ZVL_bitmap_reset();
  CoreBlit_Initialise(5, 5, 5, 10, 5, 0);
  std::vector<uint16_t> a(kSpan, 0x7FFF), b(kSpan, 0x1234), dst(kSpan);
  for (auto _ : state) {
    CoreBlit_BlitMix16(dst.data(), a.data(), b.data(), kSpan);
    benchmark::ClobberMemory();
  }
  report(state, kSpan);
  ZVL_bitmap_reset();
}
BENCHMARK(BM_Mix16);

// The emulator's presentation: the 128 x 64 display scaled to 256 x 192 on the 320 x 240 screen.
void BM_DrawScaledDisplay(benchmark::State &state) {
  ZVL_bitmap_reset();
  ZVL_Bitmap display, screen;
  ZVL_CreateBitmap(128, 64, &display);
  ZVL_CreateBitmap(320, 240, &screen);
  ZVL_ClearColorBitmap(display, 0x00FFFFFF);
  for (auto _ : state) {
    ZVL_DrawScaledBitmap(32, 24, 256, 192, display, screen, 0);
    benchmark::ClobberMemory();
  }
  report(state, 256 * 192);
  ZVL_DeleteBitmap(&display);
  ZVL_DeleteBitmap(&screen);
}
BENCHMARK(BM_DrawScaledDisplay);

}  // namespace
