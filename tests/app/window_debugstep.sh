#!/usr/bin/env bash
# The single-step debug level in a real window: F12 steps the level off -> overlay -> single step
# -> off again, Escape then leaves the program, and the process ends with status 0 and a state dump
# that shows the level off. Run on a private X server (with_xvfb.sh); exits 0 on success.
# usage: window_debugstep.sh TELLARIX_BINARY WORKDIR
set -u
bin="$1"
work="$2"
if [ -z "${DISPLAY:-}" ] || ! command -v xdotool >/dev/null 2>&1; then
  echo "no display or no xdotool: skipped"
  exit 0
fi
mkdir -p "$work"
dump="$work/state.json"
rm -f "$dump"
# A program that counts V0 up for ever: 7001 (V0 += 1), 1200 (jump back).
printf '\x70\x01\x12\x00' >"$work/loop.ch8"
printf 'leak:libdbus-1.so\n' >"$work/lsan.supp"
export LSAN_OPTIONS="${LSAN_OPTIONS:+$LSAN_OPTIONS:}suppressions=$work/lsan.supp"
"$bin" --dump-state "$dump" "$work/loop.ch8" >"$work/run.log" 2>&1 &
pid=$!
window=""
for _ in $(seq 1 100); do
  window=$(xdotool search --name "^Tellarix" 2>/dev/null | head -n1)
  [ -n "$window" ] && break
  sleep 0.1
done
if [ -z "$window" ]; then
  echo "no window appeared"
  kill "$pid" 2>/dev/null
  exit 1
fi
sleep 0.5
xdotool mousemove --window "$window" 100 100 >/dev/null 2>&1
xdotool windowfocus --sync "$window" >/dev/null 2>&1
press() {  # held for a few frames, then a pause of a few frames
  xdotool keydown "$1"
  sleep 0.2
  xdotool keyup "$1" 2>/dev/null
  sleep 0.3
}
press F12  # overlay
press F12  # single step: the machine stands still between key presses
press F12  # off again: this press must be seen although the machine is single-stepping
press Escape
for _ in $(seq 1 100); do
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
if kill -0 "$pid" 2>/dev/null; then
  echo "Escape did not end the program"
  kill "$pid"
  exit 1
fi
wait "$pid"
status=$?
[ "$status" -eq 0 ] || { echo "exit status $status, expected 0"; tail -5 "$work/run.log"; exit 1; }
[ -s "$dump" ] || { echo "no state dump written"; exit 1; }
grep -q '"chip_debugmode": *0[,}]' "$dump" || {
  echo "the debug level was not left: $(grep -o '"chip_debugmode": *[0-9]*' "$dump")"; exit 1; }
echo "single-step level left with F12 in the window"
