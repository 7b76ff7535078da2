#!/usr/bin/env bash
# The selection screen remembers the last choice from one run to the next: a first run picks a
# program inside a folder of the program folder; the next run's list opens in that folder with that
# program selected, so Return at once runs it again. Real window on a private X server
# (with_xvfb.sh), keys through xdotool. Exits 0 on success.
# usage: window_remember.sh TELLARIX_BINARY WORKDIR
. "$(dirname "$0")/window_lib.sh"
rm -rf "$work"
mkdir -p "$work/res/sub"
export XDG_CONFIG_HOME="$work/config" XDG_PICTURES_DIR="$work/pictures"
lsan_suppress libdbus-1.so libSDL2-2.0.so
log="$work/run.log"
: >"$log"
# Each program marks itself in V3 (630A / 630B) and loops (1202).
printf '\x63\x0a\x12\x02' >"$work/res/a.ch8"
printf '\x63\x0b\x12\x02' >"$work/res/sub/b.ch8"

fail() { echo "$*"; tail -5 "$log"; exit 1; }
loads=0   # programs loaded so far (all runs write to the one log)
listed="list at row"
# choose: on the list, Return takes the selected entry; waits until it is taken: a program loaded,
# or a folder listed (its first frame reports the highlight).
choose() {
  local seen
  seen=$(log_count "$log" "$listed")
  tap Return
  wait_either "$log" "rom loaded" $((loads + 1)) "$listed" $((seen + 1))
  case $? in
    0) loads=$((loads + 1)) ;;
    2) ;;
    *) fail "Return took nothing on the list" ;;
  esac
}
# down NAME: Down held until the highlight is on NAME.
down() {
  press_until "$log" "$listed [0-9]* (\(.*/\)\{0,1\}$1)" Down || fail "Down did not move the highlight to $1"
}
# run DUMP KEYS...: starts on the list, presses the keys (Return takes, Down:NAME moves to NAME),
# then Escape leaves the program and, held, the list.
run() {
  local dump="$1"; shift
  local seen pid window=""
  seen=$(log_count "$log" "$listed")
  "$bin" --res "$work/res" --dump-state "$dump" >>"$log" 2>&1 &
  pid=$!
  window=$(window_of "$pid")
  [ -n "$window" ] || { kill "$pid" 2>/dev/null; fail "no window appeared"; }
  wait_count "$log" "$listed" $((seen + 1)) || { kill "$pid"; fail "the list was not shown"; }
  focus "$window"
  for key in "$@"; do
    case "$key" in
      Return) choose ;;
      Down:*) down "${key#Down:}" ;;
    esac
  done
  [ "$(log_count "$log" "rom loaded")" -ge "$loads" ] && [ "$loads" -gt 0 ] || { kill "$pid"; fail "no program was run"; }
  leave "$pid"
  [ "$status" -ne 124 ] || { kill "$pid"; fail "Escape on the list did not end the process"; }
}
v3() { grep -o '"chip_vreg":\[[0-9]*,[0-9]*,[0-9]*,[0-9]*' "$1" | sed 's/.*,//'; }

# First run: the list shows [sub] then a.ch8; enter [sub] ([..], b.ch8), go down to b.ch8, run it.
run "$work/first.json" Return Down:b.ch8 Return
[ "$(v3 "$work/first.json")" = "11" ] || fail "the first run did not run sub/b.ch8"
grep -q '^lastprogram *= *.*sub/b.ch8' "$work/config/tellarix/settings.ini" ||
  fail "the last program was not written to the settings"
# Second run: Return at once runs the remembered program.
run "$work/second.json" Return
[ "$(v3 "$work/second.json")" = "11" ] || fail "the list did not open at the last program (V3 = $(v3 "$work/second.json"))"
echo "the list opens at the last program chosen"
