// The one report line both measured programs print, so measure.sh reads them alike.
#pragma once

#include <sys/resource.h>

#include <chrono>

#include <cstdint>
#include <cstdio>

// seconds: how long the program presented frames; startup_ms: from main() to the first frame on
// the screen; frames: frames drawn in the window.
inline void bench_report(const char *name, double seconds, double startup_ms, uint32_t frames) {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const double cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                     static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  std::printf("RESULT %s cpu_s=%.3f wall_s=%.3f cpu_pct=%.1f peak_kb=%ld startup_ms=%.1f frames=%u\n", name, cpu,
              seconds, seconds > 0 ? 100.0 * cpu / seconds : 0.0, usage.ru_maxrss, startup_ms, frames);
  std::fflush(stdout);
}

// The line the emulator prints with TELLARIX_STATS when its first frame is on the screen: the time
// since main() and the wall clock in microseconds, from which measure.sh takes the start-up from
// its own stamp of the launch, the same way for both programs.
inline void bench_report_first_frame(double startup_ms) {
  using namespace std::chrono;
  const long long us = duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
  std::fprintf(stderr, "bare: first frame on the screen %.1f ms after start (epoch_us=%lld)\n", startup_ms, us);
}
