#!/usr/bin/env bash
# A source run in the window: one with errors stands still with its error as the notice, the
# file is mended and the watch starts it ("reloaded"), a broken change keeps it running with the
# error shown, and Escape leaves. The notices are read from the run's log, each waited for.
# Run on a private X server (with_xvfb.sh); exits 0 on success.
# usage: window_source.sh TELLARIX_BINARY WORKDIR
. "$(dirname "$0")/window_lib.sh"
rm -rf "$work"
mkdir -p "$work"
log="$work/source.log"
lsan_suppress libdbus-1.so
printf ': main\n  v0 := \n' >"$work/game.8o"
cd "$(dirname "$bin")"
"$bin" --no-settings --screenshot "$work/shot.png" "$work/game.8o" >"$log" 2>&1 &
pid=$!

# Waits for a line of the log to match; the test fails without it.
wait_for() {
  wait_log "$log" "$1" && return 0
  echo "not seen in the log: $1"
  tail -20 "$log"
  kill "$pid" 2>/dev/null
  exit 1
}

wait_for "notice: .*game.8o:[0-9]*:[0-9]*: "
# Mended: the watch starts it.
printf ': main\n  v0 := 7\n  loop again\n' >"$work/game.8o"
wait_for "notice: reloaded"
# Broken again: the program goes on, the error is the notice.
printf ': main\n  v0 := 7\n  jump nowhere\n' >"$work/game.8o"
wait_for "notice: .*game.8o:3:"
kill -0 "$pid" 2>/dev/null || { echo "the process ended"; exit 1; }

window=$(window_of "$pid")
[ -n "$window" ] || { echo "no window"; kill "$pid"; exit 1; }
focus "$window"
leave "$pid"
[ "$status" -ne 124 ] || { echo "Escape did not end the process"; kill "$pid"; exit 1; }
echo "window source run passed"
