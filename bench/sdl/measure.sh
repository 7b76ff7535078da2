#!/usr/bin/env bash
# Measures the SDL driver against a bare SDL program, both presenting a 320x240 frame at 50 Hz in
# a 320x240 window: CPU use of the process (all its threads), peak resident memory, and the time
# from main() to the first frame on the screen. A measurement to read, not a test: nothing fails.
#
#   bench/sdl/measure.sh [seconds per run, default 10] [runs per program, default 3]
#
# Builds its own release folder ($TELLARIX_BUILD/sdl-bench, default build/sdl-bench). Runs on a
# private Xvfb (through the tests' wrapper) when Xvfb is installed, else on $DISPLAY. The X
# server's own CPU is not counted for either program. No sound device is opened.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
SECONDS_RUN="${1:-10}"
RUNS="${2:-3}"
BUILD="${TELLARIX_BUILD:-$ROOT/build}/sdl-bench"
mkdir -p "$BUILD"
cmake -G Ninja -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release -DTELLARIX_SDL=ON -DTELLARIX_BENCH=ON \
  -DTELLARIX_TESTS=OFF >"$BUILD.configure.log" 2>&1 || { cat "$BUILD.configure.log"; exit 1; }
ninja -C "$BUILD" -j 2 sdl_bench_bare sdl_bench_window >/dev/null

run() {
  if command -v Xvfb >/dev/null 2>&1; then
    "$ROOT/tests/hw_sdl/with_xvfb.sh" "$@"
  else
    "$@"
  fi
}

echo "program  run  cpu%   cpu_s   peak_MiB  startup_ms  frames  (${SECONDS_RUN}s each)"
for prog in bare window; do
  for i in $(seq 1 "$RUNS"); do
    line="$(SDL_AUDIODRIVER=dummy run "$BUILD/bench/sdl/sdl_bench_$prog" "$SECONDS_RUN" | grep '^RESULT' || true)"
    if [ -z "$line" ]; then echo "$prog  $i  (no result: could the window open?)"; continue; fi
    # RESULT name cpu_s=.. wall_s=.. cpu_pct=.. peak_kb=.. startup_ms=.. frames=..
    echo "$line" | awk -v prog="$prog" -v run="$i" '{
      for (f = 3; f <= NF; ++f) { split($f, kv, "="); v[kv[1]] = kv[2] }
      printf "%-8s %3d  %5.1f  %6.3f  %8.1f  %10.1f  %6d\n", prog, run, v["cpu_pct"], v["cpu_s"],
             v["peak_kb"] / 1024, v["startup_ms"], v["frames"] }'
  done
done
