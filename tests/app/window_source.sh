#!/usr/bin/env bash
# A source run in the window: one with errors stands still with its error as the notice, the
# file is mended and the watch starts it ("reloaded"), a broken change keeps it running with the
# error shown, and Escape leaves. The notices are read from the run's log, each waited for.
# Run on a private X server (with_xvfb.sh); exits 0 on success.
# usage: window_source.sh TELLARIX_BINARY WORKDIR
set -u
bin="$1"
work="$2"
if [ -z "${DISPLAY:-}" ] || ! command -v xdotool >/dev/null 2>&1; then
  echo "no display or no xdotool: skipped"
  exit 0
fi
rm -rf "$work"
mkdir -p "$work"
log="$work/source.log"
printf 'leak:libdbus-1.so\n' >"$work/lsan.supp"
export LSAN_OPTIONS="${LSAN_OPTIONS:+$LSAN_OPTIONS:}suppressions=$work/lsan.supp"
printf ': main\n  v0 := \n' >"$work/game.8o"
cd "$(dirname "$bin")"
"$bin" --no-settings --screenshot "$work/shot.png" "$work/game.8o" >"$log" 2>&1 &
pid=$!

# Waits up to 20 s for a line of the log to match.
wait_for() {
  for _ in $(seq 1 200); do
    grep -q "$1" "$log" && return 0
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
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

window=$(xdotool search --name "Tellarix" 2>/dev/null | head -n1)
[ -n "$window" ] || { echo "no window"; kill "$pid"; exit 1; }
xdotool windowfocus --sync "$window" >/dev/null 2>&1
xdotool keydown Escape
sleep 0.3
xdotool keyup Escape 2>/dev/null
for _ in $(seq 1 100); do
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
if kill -0 "$pid" 2>/dev/null; then
  echo "Escape did not end the process"
  kill "$pid"
  exit 1
fi
wait "$pid"
echo "window source run passed"
