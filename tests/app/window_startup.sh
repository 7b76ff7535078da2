#!/usr/bin/env bash
# The real start-up in a window: tellarix opens with the product's caption, shows the selection
# screen over the background, and Escape there ends the process with status 1, leaving the
# screenshot it was asked for. Run on a private X server (with_xvfb.sh); exits 0 on success.
# usage: window_startup.sh TELLARIX_BINARY WORKDIR
set -u
bin="$1"
work="$2"
if [ -z "${DISPLAY:-}" ] || ! command -v xdotool >/dev/null 2>&1; then
  echo "no display or no xdotool: skipped"
  exit 0
fi
mkdir -p "$work"
shot="$work/startup.png"
rm -f "$shot"
cd "$(dirname "$bin")"
# libdbus, which SDL uses for the screen saver and input methods, keeps a buffer for the life of
# the process: the leak checker is told so, and checks everything else.
printf 'leak:libdbus-1.so\n' >"$work/lsan.supp"
export LSAN_OPTIONS="${LSAN_OPTIONS:+$LSAN_OPTIONS:}suppressions=$work/lsan.supp"
"$bin" --screenshot "$shot" >"$work/startup.log" 2>&1 &
pid=$!
window=""
for _ in $(seq 1 100); do
  window=$(xdotool search --name "^Tellarix" 2>/dev/null | head -n1)
  [ -n "$window" ] && break
  sleep 0.1
done
if [ -z "$window" ]; then
  echo "no window with the product's caption appeared"
  kill "$pid" 2>/dev/null
  exit 1
fi
sleep 1  # a few frames of the selection screen
xdotool mousemove --window "$window" 100 100 >/dev/null 2>&1
xdotool windowfocus --sync "$window" >/dev/null 2>&1
# Held for a few frames: the list reads the keys once a frame.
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
status=$?
[ "$status" -eq 1 ] || { echo "exit status $status, expected 1"; cat "$work/startup.log"; exit 1; }
grep -q "SELECT FILE\|ReadDIR completed" "$work/startup.log" || { echo "the list was not read"; exit 1; }
[ -s "$shot" ] || { echo "no screenshot written"; exit 1; }
echo "window start-up passed"
