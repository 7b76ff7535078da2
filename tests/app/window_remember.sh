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
lists=0   # folder listings read so far (all runs write to the one log)
loads=0   # programs loaded so far
# choose KEY: on the list, KEY (Return) takes the selected entry; waits until it is taken, a
# folder listed or a program loaded.
choose() {
  tap "$1"
  if wait_count "$log" "rom loaded" $((loads + 1)) 1; then
    loads=$((loads + 1))
    return
  fi
  wait_count "$log" "ReadDIR completed" $((lists + 1)) || fail "$1 took nothing on the list"
  lists=$((lists + 1))
}
# run DUMP KEYS...: starts on the list, presses the keys (Return takes, Down moves), then Escape
# leaves the program and, held, the list.
run() {
  local dump="$1"; shift
  "$bin" --res "$work/res" --dump-state "$dump" >>"$log" 2>&1 &
  local pid=$! window=""
  window=$(window_of "$pid")
  [ -n "$window" ] || { kill "$pid" 2>/dev/null; fail "no window appeared"; }
  wait_count "$log" "ReadDIR completed" $((lists + 1)) || { kill "$pid"; fail "the list was not read"; }
  lists=$((lists + 1))
  focus "$window"
  for key in "$@"; do
    case "$key" in
      Return) choose Return ;;
      *) tap "$key"; sleep 0.2 ;;  # a move shows only on the screen
    esac
  done
  [ "$(log_count "$log" "rom loaded")" -ge "$loads" ] && [ "$loads" -gt 0 ] || { kill "$pid"; fail "no program was run"; }
  leave "$pid"
  [ "$status" -ne 124 ] || { kill "$pid"; fail "Escape on the list did not end the process"; }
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
