#!/usr/bin/env bash
# A session recorded in a real window replays to the same machine headless and in the window.
# Runs on a private X server (with_xvfb.sh); keys are sent with xdotool. The program reads the
# delay timer, which counts on the clock, and counts the key tests that find keypad 5 down, so
# both the window's frame timing and the moments the keys came decide its state; the recording
# must hold all of it. Exits 0 on success.
# usage: window_replay.sh TELLARIX_BINARY WORKDIR
. "$(dirname "$0")/window_lib.sh"
rm -rf "$work"
mkdir -p "$work"
export XDG_CONFIG_HOME="$work/config" XDG_PICTURES_DIR="$work/pictures"
lsan_suppress libdbus-1.so libSDL2-2.0.so
fail() { echo "window_replay: $*"; exit 1; }

# 6078 F015 (delay 120)  6005 E0A1 7101 (V1 counts key 5 down)  F307 (V3 = delay)  7401  1204
printf '\x60\x78\xf0\x15\x60\x05\xe0\xa1\x71\x01\xf3\x07\x74\x01\x12\x04' >"$work/prog.ch8"
rec="$work/session.keys"

wait_end() {  # wait_end PID: status gets its exit status once it has ended by itself (120 s at most)
  wait_exit "$1" 120
  [ "$status" -ne 124 ] || { kill "$1"; wait "$1" 2>/dev/null; }
}

# The session: space (keypad 5) pressed twice, then Escape leaves the program.
"$bin" --settings "$work/settings.ini" --record "$rec" --dump-state "$work/window.json" "$work/prog.ch8" \
  >"$work/record.log" 2>&1 &
pid=$!
window=$(window_of "$pid")
[ -n "$window" ] || { kill "$pid" 2>/dev/null; fail "no window appeared"; }
wait_log "$work/record.log" "rom loaded" || { kill "$pid"; fail "the program was not loaded"; }
focus "$window"
# Each press is held until the program's key test has seen it, each release until it has seen
# that too (the lines the program reports with TELLARIX_STATS).
for n in 1 2; do
  press_until "$work/record.log" "key test 5 down" space || { kill "$pid"; fail "press $n of space was not seen"; }
  wait_count "$work/record.log" "key test 5 up" "$n" || { kill "$pid"; fail "release $n of space was not seen"; }
done
leave "$pid"
[ "$status" -ne 124 ] || { kill "$pid"; fail "Escape did not end the session"; }
[ "$status" = 0 ] || { tail -5 "$work/record.log"; fail "the recorded session ended with status $status"; }
[ -s "$work/window.json" ] || fail "no state dump of the session"
grep -q ':+SPACE$' "$rec" || fail "the recording holds no space press: $(cat "$rec")"
grep -q ':END$' "$rec" || fail "the recording holds no end: $(cat "$rec")"

# Headless, with no frame limit: the replay ends where the session did, with its machine.
timeout 120 "$bin" --headless --replay "$rec" --dump-state "$work/headless.json" "$work/prog.ch8" \
  >"$work/headless.log" 2>&1
status=$?
[ "$status" = 0 ] || fail "the headless replay ended with status $status"
cmp -s "$work/window.json" "$work/headless.json" || fail "headless replay differs from the session: $(diff <(tr ',' '\n' <"$work/window.json") <(tr ',' '\n' <"$work/headless.json") | head -8)"

# In the window, with keys sent to it meanwhile (a replay ignores them).
"$bin" --replay "$rec" --dump-state "$work/replay.json" "$work/prog.ch8" >"$work/replay.log" 2>&1 &
pid=$!
window=$(window_of "$pid")
if [ -n "$window" ]; then
  focus "$window"
  xdotool key space >/dev/null 2>&1
fi
wait_end "$pid"
[ "$status" = 0 ] || fail "the window replay ended with status $status"
cmp -s "$work/window.json" "$work/replay.json" || fail "window replay differs from the session: $(diff <(tr ',' '\n' <"$work/window.json") <(tr ',' '\n' <"$work/replay.json") | head -8)"
echo "window_replay: the session, its headless replay and its window replay agree"
