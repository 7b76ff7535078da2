#!/usr/bin/env bash
# The single-step debug level in a real window: F12 steps the level off -> overlay -> single step
# -> off again, Escape then leaves the program, and the process ends with status 0 and a state dump
# that shows the level off. Run on a private X server (with_xvfb.sh); exits 0 on success.
# usage: window_debugstep.sh TELLARIX_BINARY WORKDIR
. "$(dirname "$0")/window_lib.sh"
mkdir -p "$work"
dump="$work/state.json"
log="$work/run.log"
rm -f "$dump"
# A program that counts V0 up for ever: 7001 (V0 += 1), 1200 (jump back).
printf '\x70\x01\x12\x00' >"$work/loop.ch8"
lsan_suppress libdbus-1.so libSDL2-2.0.so
"$bin" --dump-state "$dump" "$work/loop.ch8" >"$log" 2>&1 &
pid=$!
window=$(window_of "$pid")
if [ -z "$window" ]; then
  echo "no window appeared"
  kill "$pid" 2>/dev/null
  exit 1
fi
wait_log "$log" "rom loaded" || { echo "the program was not loaded"; kill "$pid"; exit 1; }
focus "$window"
# level N: F12 held until the program reports the debug level N, then let go until a key scan has
# seen it go (a release and a new press between two scans would read as one press).
level() {
  local released
  released=$(log_count "$log" "keycode 0\$")
  press_until "$log" "debug level $1\$" F12 || { echo "F12 did not bring debug level $1"; grep -v "^pc: " "$log" | tail -8; kill "$pid"; exit 1; }
  wait_count "$log" "keycode 0\$" $((released + 1)) || { echo "F12 was not seen released"; grep -v "^pc: " "$log" | tail -8; kill "$pid"; exit 1; }
}
level 1  # overlay
level 2  # single step: the machine stands still between key presses
# The single-step level traces each instruction it runs.
wait_log "$log" "^pc: " || { echo "the single-step level traced nothing"; kill "$pid"; exit 1; }
level 0  # off again: this press must be seen although the machine is single-stepping
leave "$pid"
[ "$status" -ne 124 ] || { echo "Escape did not end the program"; kill "$pid"; exit 1; }
[ "$status" -eq 0 ] || { echo "exit status $status, expected 0"; tail -5 "$log"; exit 1; }
[ -s "$dump" ] || { echo "no state dump written"; exit 1; }
grep -q '"chip_debugmode": *0[,}]' "$dump" || {
  echo "the debug level was not left: $(grep -o '"chip_debugmode": *[0-9]*' "$dump")"; exit 1; }
echo "single-step level left with F12 in the window"
