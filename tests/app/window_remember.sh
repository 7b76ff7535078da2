#!/usr/bin/env bash
# The selection screen remembers the last choice from one run to the next: a first run picks a
# program inside a folder of the program folder; the next run's list opens in that folder with that
# program selected, so Return at once runs it again. Real window on a private X server
# (with_xvfb.sh), keys through xdotool. Exits 0 on success.
# usage: window_remember.sh TELLARIX_BINARY WORKDIR
set -u
bin="$1"
work="$2"
if [ -z "${DISPLAY:-}" ] || ! command -v xdotool >/dev/null 2>&1; then
  echo "no display or no xdotool: skipped"
  exit 0
fi
rm -rf "$work"
mkdir -p "$work/res/sub"
export XDG_CONFIG_HOME="$work/config" XDG_PICTURES_DIR="$work/pictures"
# libdbus keeps a buffer for the life of the process, and SDL's own bookkeeping is left to the
# process's end, since leaving does not wait for SDL to shut down.
printf 'leak:libdbus-1.so\nleak:libSDL2-2.0.so\n' >"$work/lsan.supp"
export LSAN_OPTIONS="${LSAN_OPTIONS:+$LSAN_OPTIONS:}suppressions=$work/lsan.supp"
# Each program marks itself in V3 (630A / 630B) and loops (1202).
printf '\x63\x0a\x12\x02' >"$work/res/a.ch8"
printf '\x63\x0b\x12\x02' >"$work/res/sub/b.ch8"

fail() { echo "$*"; tail -5 "$work/run.log"; exit 1; }
press() {  # held for a few frames, then a pause of a few frames
  xdotool keydown "$1"
  sleep 0.2
  xdotool keyup "$1" 2>/dev/null
  sleep 0.4
}
# run DUMP KEYS...: starts on the list, presses the keys, then Escape twice (program, list).
run() {
  local dump="$1"; shift
  "$bin" --res "$work/res" --dump-state "$dump" >>"$work/run.log" 2>&1 &
  local pid=$! window=""
  for _ in $(seq 1 100); do
    window=$(xdotool search --name "^Tellarix" 2>/dev/null | head -n1)
    [ -n "$window" ] && break
    sleep 0.1
  done
  [ -n "$window" ] || { kill "$pid" 2>/dev/null; fail "no window appeared"; }
  sleep 0.5
  xdotool mousemove --window "$window" 100 100 >/dev/null 2>&1
  xdotool windowfocus --sync "$window" >/dev/null 2>&1
  for key in "$@"; do press "$key"; done
  press Escape
  press Escape
  for _ in $(seq 1 100); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 "$pid" 2>/dev/null; then
    kill "$pid"
    fail "Escape on the list did not end the process"
  fi
  wait "$pid"
}
v3() { grep -o '"chip_vreg":\[[0-9]*,[0-9]*,[0-9]*,[0-9]*' "$1" | sed 's/.*,//'; }

# First run: the list shows [sub] then a.ch8; enter [sub] ([..], b.ch8), go down to b.ch8, run it.
run "$work/first.json" Return Down Return
[ "$(v3 "$work/first.json")" = "11" ] || fail "the first run did not run sub/b.ch8"
grep -q '^lastprogram *= *.*sub/b.ch8' "$work/config/tellarix/settings.ini" ||
  fail "the last program was not written to the settings"
# Second run: Return at once runs the remembered program.
run "$work/second.json" Return
[ "$(v3 "$work/second.json")" = "11" ] || fail "the list did not open at the last program (V3 = $(v3 "$work/second.json"))"
echo "the list opens at the last program chosen"
