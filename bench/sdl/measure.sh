#!/usr/bin/env bash
# Measures the SDL window against a bare SDL program that presents a 320x240 streaming texture at
# 50 Hz in a 320x240 window: CPU use of the process (all its threads), peak resident memory, and
# the time from start to the first frame on the screen. A measurement to read, not a test:
# nothing fails.
#
#   bench/sdl/measure.sh [seconds per run, default 10] [runs per program, default 3]
#
# Two tables:
#  - the driver alone: bare vs. a worker presenting a changing 320x240 frame every 50 Hz tick
#    (both report their own figures: CPU over the run, start-up measured from main());
#  - the emulator itself: tellarix running a CHIP-8 program at the normal pace (the starfield
#    demo), on its selection screen, and running a program that waits for a key (the designed
#    platform, and the chip8 platform with its 60 Hz timers). CPU is sampled
#    from /proc over the run after a settling second, for the bare program too, so the figures
#    compare; start-up runs from the launch (stamped by this script) to the first frame on the
#    screen as each program reports it (TELLARIX_STATS), the same way for both.
#
# Then the sound's latency: from Soundsystem_PlaySound until its first frames are in the buffer
# SDL's audio callback fills (SDL's disk driver, which paces itself like a device).
#
# Builds its own release folder ($TELLARIX_BUILD/sdl-bench, default build/sdl-bench). Each run
# gets a private Xvfb (through the tests' wrapper) when Xvfb is installed, else uses $DISPLAY.
# The X server's own CPU is not counted. No sound device is opened (SDL's dummy driver).
set -euo pipefail

# When run with --sample: start the command, let it settle for a second, then sample its CPU time
# over SECONDS_RUN seconds and print "cpu_pct peak_kb startup_ms threads" (startup_ms from its
# stderr, threads at the end of the sampling).
if [ "${1:-}" = "--sample" ]; then
  shift
  seconds="$1"; shift
  err="$(mktemp)"
  launch_us="${EPOCHREALTIME/./}"
  "$@" >/dev/null 2>"$err" &
  pid=$!
  hz="$(getconf CLK_TCK)"
  ticks() { awk '{ print $14 + $15 }' "/proc/$pid/stat"; }
  sleep 1
  t0="$(ticks)"
  sleep "$seconds"
  t1="$(ticks)"
  peak="$(awk '/^VmHWM/ { print $2 }' "/proc/$pid/status")"
  threads="$(awk '/^Threads/ { print $2 }' "/proc/$pid/status")"
  kill "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null || true
  # From the launch stamped here to the first frame, on the same clock for every program.
  startup="$(grep -o 'epoch_us=[0-9]*' "$err" | head -1 | awk -F= -v l="$launch_us" '{ printf "%.1f", ($2 - l) / 1000 }' || true)"
  rm -f "$err"
  echo "$(( (t1 - t0) * 1000 / hz )) $peak ${startup:-0} $threads" |
    awk -v s="$seconds" '{ printf "%.2f %d %s %d\n", $1 / 10 / s, $2, $3, $4 }'
  exit 0
fi

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
SECONDS_RUN="${1:-10}"
RUNS="${2:-3}"
BUILD="${TELLARIX_BUILD:-$ROOT/build}/sdl-bench"
mkdir -p "$BUILD"
cmake -G Ninja -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release -DTELLARIX_SDL=ON -DTELLARIX_BENCH=ON \
  -DTELLARIX_TESTS=OFF >"$BUILD.configure.log" 2>&1 || { cat "$BUILD.configure.log"; exit 1; }
ninja -C "$BUILD" -j 2 sdl_bench_bare sdl_bench_window sdl_bench_audio tellarix >/dev/null
export SDL_AUDIODRIVER=dummy

run() {
  if command -v Xvfb >/dev/null 2>&1; then
    "$ROOT/tests/hw_sdl/with_xvfb.sh" "$@"
  else
    "$@"
  fi
}

echo "The driver alone (${SECONDS_RUN}s each)"
echo "program  run  cpu%   cpu_s   peak_MiB  startup_ms  frames"
for prog in bare window; do
  for i in $(seq 1 "$RUNS"); do
    line="$(run "$BUILD/bench/sdl/sdl_bench_$prog" "$SECONDS_RUN" | grep '^RESULT' || true)"
    if [ -z "$line" ]; then echo "$prog  $i  (no result: could the window open?)"; continue; fi
    # RESULT name cpu_s=.. wall_s=.. cpu_pct=.. peak_kb=.. startup_ms=.. frames=..
    echo "$line" | awk -v prog="$prog" -v run="$i" '{
      for (f = 3; f <= NF; ++f) { split($f, kv, "="); v[kv[1]] = kv[2] }
      printf "%-8s %3d  %5.1f  %6.3f  %8.1f  %10.1f  %6d\n", prog, run, v["cpu_pct"], v["cpu_s"],
             v["peak_kb"] / 1024, v["startup_ms"], v["frames"] }'
  done
done

# In a folder of its own: the emulator reads the entries of the program's folder, and a shared
# /tmp full of other files would be measured with it.
keywaitdir="$(mktemp -d)"
keywait="$keywaitdir/keywait.ch8"
trap 'rm -rf "$keywaitdir"' EXIT
printf '\x00\xe0\xa2\x0a\xd0\x15\xf0\x0a\x12\x06\xf0\x90\x90\x90\xf0' >"$keywait"  # draw "0", wait for a key

echo
echo "The emulator (${SECONDS_RUN}s each, sampled after a settling second; load average $(cut -d' ' -f1-3 /proc/loadavg))"
echo "scenario    run  cpu%   peak_MiB  startup_ms  threads"
cd "$BUILD"
for scenario in bare program selection keywait keywait60; do
  case "$scenario" in
    bare) cmd=("$BUILD/bench/sdl/sdl_bench_bare" "$((SECONDS_RUN + 5))") ;;
    program) cmd=(./tellarix res/starfield.ch8) ;;
    selection) cmd=(./tellarix) ;;
    keywait) cmd=(./tellarix "$keywait") ;;
    keywait60) cmd=(./tellarix --platform chip8 "$keywait") ;;  # a platform with 60 Hz timers
  esac
  for i in $(seq 1 "$RUNS"); do
    line="$(TELLARIX_STATS=1 run "$ROOT/bench/sdl/measure.sh" --sample "$SECONDS_RUN" "${cmd[@]}")"
    echo "$line" | awk -v s="$scenario" -v run="$i" '{ printf "%-10s %3d  %5.2f  %8.1f  %10s  %7d\n", s, run, $1, $2 / 1024, ($3 == "0" ? "-" : $3), $4 }'
  done
done

echo
echo "Sound: Soundsystem_PlaySound to SDL's audio callback"
SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=/dev/null run "$BUILD/bench/sdl/sdl_bench_audio" 40 | grep -E '^(handed|reopened|device|no audio)'
