#!/usr/bin/env bash
# Headless frames a second of the whole program (start-up included, over enough frames that it
# does not count) and host instructions (callgrind): a game (br8kout) with rewind off, as a
# headless run keeps it unless its keys rewind, and on (a key script that holds Tab after the
# run ends keeps the whole run's history), and a program waiting for a key, whose every frame is one
# pass of its key wait. A measurement to read, not a test.
#
#   bench/headless_frames.sh [TELLARIX_BINARY] [FRAMES, default 20000]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bin="${1:-$here/build/normal/tellarix}"
frames="${2:-20000}"
game="$here/../shared/roms/archive/br8kout.ch8"
keywait="$(mktemp --suffix=.ch8)"
trap 'rm -f "$keywait"' EXIT
printf '\x00\xe0\xa2\x0a\xd0\x15\xf0\x0a\x12\x06\xf0\x90\x90\x90\xf0' >"$keywait"  # draw "0", wait for a key

rate() {  # label, then the arguments
  local label="$1"; shift
  local t0 t1
  t0="$(date +%s.%N)"
  "$bin" --headless --frames "$frames" "$@" >/dev/null 2>&1
  t1="$(date +%s.%N)"
  awk -v l="$label" -v f="$frames" -v a="$t0" -v b="$t1" 'BEGIN { printf "%-26s %9.0f frames/s\n", l, f / (b - a) }'
}

echo "Headless, $frames frames"
[ -f "$game" ] && rate "br8kout, no rewind" "$game"
[ -f "$game" ] && rate "br8kout, rewind kept" --keys "$((frames + 1000)):+0x09" "$game"
rate "key wait" "$keywait"

if command -v valgrind >/dev/null 2>&1; then
  # The difference of two runs leaves start-up out: host instructions per frame of the game and
  # per frame of the key wait.
  instructions() {
    local out
    out="$(mktemp)"
    valgrind --tool=callgrind --callgrind-out-file=/dev/null "$bin" --headless "$@" 2>"$out" >/dev/null || true
    grep -o 'Collected : [0-9]*' "$out" | awk '{ print $3 }'
    rm -f "$out"
  }
  per() {  # label, divisor per frame, then the arguments after --frames
    local label="$1" div="$2"; shift 2
    local a b
    a="$(instructions --frames 200 "$@")"
    b="$(instructions --frames 400 "$@")"
    awk -v l="$label" -v a="$a" -v b="$b" -v d="$div" 'BEGIN { printf "%-26s %9.0f host instructions\n", l, (b - a) / 200 / d }'
  }
  echo "callgrind"
  [ -f "$game" ] && per "br8kout, a frame" 1 "$game"
  [ -f "$game" ] && per "br8kout rewind kept, a frame" 1 --keys "100000:+0x09" "$game"
  per "key wait, a frame" 1 "$keywait"
fi
