#!/usr/bin/env bash
# The real start-up in a window: tellarix opens with the product's caption, shows the selection
# screen over the background, and Escape there ends the process with status 1, leaving the
# screenshot it was asked for. Run on a private X server (with_xvfb.sh); exits 0 on success.
# usage: window_startup.sh TELLARIX_BINARY WORKDIR
. "$(dirname "$0")/window_lib.sh"
mkdir -p "$work"
shot="$work/startup.png"
log="$work/startup.log"
rm -f "$shot"
cd "$(dirname "$bin")"
lsan_suppress libdbus-1.so
"$bin" --screenshot "$shot" >"$log" 2>&1 &
pid=$!
window=$(window_of "$pid")
if [ -z "$window" ]; then
  echo "no window with the product's caption appeared"
  kill "$pid" 2>/dev/null
  exit 1
fi
# The list has been read: the selection screen is up.
wait_log "$log" "SELECT FILE\|ReadDIR completed" || { echo "the list was not read"; kill "$pid"; exit 1; }
focus "$window"
# Held until the process ends: the list reads the keys once a frame, however slow the frames.
leave "$pid"
[ "$status" -ne 124 ] || { echo "Escape did not end the process"; kill "$pid"; exit 1; }
[ "$status" -eq 1 ] || { echo "exit status $status, expected 1"; cat "$log"; exit 1; }
[ -s "$shot" ] || { echo "no screenshot written"; exit 1; }
echo "window start-up passed"
