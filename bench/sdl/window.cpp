// The SDL driver presenting 50 Hz frames the way the emulator does: the worker waits for the
// refresh tick, draws the screen bitmap and swaps; the UI thread shows it. Usage: window [seconds].
#include <chrono>
#include <cstdint>
#include <cstdlib>

#include "hw_common/timer.h"
#include "hw_common/video.h"
#include "hw_sdl/sdl_driver.h"
#include "report.h"

namespace {

std::chrono::steady_clock::time_point g_start;
double g_seconds = 10.0;

int worker() {
  ZVL_Initialise();
  ZVL_InitVideo(320, 240, 32, 0);
  const auto run_start = std::chrono::steady_clock::now();
  for (uint32_t frame = 0;; ++frame) {
    if (std::chrono::duration<double>(std::chrono::steady_clock::now() - run_start).count() >= g_seconds) break;
    ZVL_WaitRefresh();
    auto *pixels = static_cast<uint32_t *>(ZVL_screenbitmap.data);  // where this frame is drawn
    for (int y = 0; y < 240; ++y)
      for (int x = 0; x < 320; ++x) pixels[y * 320 + x] = static_cast<uint32_t>((x + frame) & 0xFF) << 16 | (y & 0xFF) << 8;
    ZVL_SwapBuffers();
  }
  const SdlStats stats = sdl_getstats();
  const auto start_ns =
      std::chrono::duration_cast<std::chrono::nanoseconds>(g_start.time_since_epoch()).count();
  const double startup_ms = stats.first_shown_ns ? (static_cast<double>(stats.first_shown_ns) - start_ns) / 1e6 : 0;
  bench_report("window",
               std::chrono::duration<double>(std::chrono::steady_clock::now() - run_start).count(), startup_ms,
               stats.frames_shown);
  ZVL_CloseDown();
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  g_start = std::chrono::steady_clock::now();
  if (argc > 1) g_seconds = std::atof(argv[1]);
  return sdl_run(1, false, worker);
}
