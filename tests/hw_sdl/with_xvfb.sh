#!/usr/bin/env bash
# Runs a test command on a private X server, so that window tests never need (or disturb) a
# desktop and tests running side by side never share a display. Xvfb picks a free display number
# itself (-displayfd). Without Xvfb the command runs as it is: on the caller's DISPLAY if there is
# one, otherwise its window tests skip. Listing the tests and the input unit tests need no display.
set -u
for arg in "$@"; do
  case "$arg" in --gtest_list_tests | --gtest_filter=SdlInputTest.*) exec "$@" ;; esac
done
if ! command -v Xvfb >/dev/null 2>&1; then
  exec "$@"
fi
dir="$(mktemp -d)"
trap 'rm -rf "$dir"' EXIT
# The emulator's settings, states and screenshots of a window test stay in its own folder.
export XDG_CONFIG_HOME="$dir/config" XDG_PICTURES_DIR="$dir/pictures"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$dir/display" 2>"$dir/xvfb.log" &
xvfb=$!
for _ in $(seq 1 100); do
  [ -s "$dir/display" ] && break
  kill -0 "$xvfb" 2>/dev/null || break
  sleep 0.1
done
if [ ! -s "$dir/display" ]; then
  echo "with_xvfb: Xvfb did not start; running without a display" >&2
  cat "$dir/xvfb.log" >&2
  kill "$xvfb" 2>/dev/null
  unset DISPLAY
  "$@"
  exit $?
fi
export DISPLAY=":$(head -n1 "$dir/display")"
"$@"
status=$?
kill "$xvfb" 2>/dev/null
wait "$xvfb" 2>/dev/null
exit $status
