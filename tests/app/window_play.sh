#!/usr/bin/env bash
# The play controls in a real window, driven with xdotool on a private X server (with_xvfb.sh).
# Each case starts tellarix on a small program with fresh settings in WORKDIR, presses keys, leaves
# with Escape, and checks the state dump written at the end (and the settings file where the case
# is about a kept choice). Exits 0 on success.
# usage: window_play.sh TELLARIX_BINARY WORKDIR CASE
#   pause       F3 stops the machine: a key held while paused is not seen, after F3 again it is
#   state       F5 saves, F7 brings the machine back to what was saved
#   layout      Insert switches to the keypad 4x4 layout, where four keys held at once all count
#   fullscreen  F10 is kept in the settings: on in one run, off again in the next
. "$(dirname "$0")/window_lib.sh"
case_name="$3"
rm -rf "$work"
mkdir -p "$work"
# Settings, states and screenshots stay in the test's own folder.
export XDG_CONFIG_HOME="$work/config" XDG_PICTURES_DIR="$work/pictures"
settings="$XDG_CONFIG_HOME/tellarix/settings.ini"
dump="$work/state.json"
log="$work/run.log"
: >"$log"
lsan_suppress libdbus-1.so libSDL2-2.0.so

fail() { echo "$case_name: $*"; tail -5 "$log"; exit 1; }

pid=""
window=""
loads=0
start() {  # start ROM: runs tellarix on ROM and waits until the program is loaded and takes keys
  rm -f "$dump"
  "$bin" --dump-state "$dump" "$1" >>"$log" 2>&1 &
  pid=$!
  window=$(window_of "$pid")
  if [ -z "$window" ]; then
    kill "$pid" 2>/dev/null
    fail "no window appeared"
  fi
  loads=$((loads + 1))
  wait_count "$log" "rom loaded" "$loads" || { kill "$pid"; fail "the program was not loaded"; }
  focus "$window"
}
finish() {  # Escape, then the process must end with status 0 and a state dump
  leave "$pid"
  [ "$status" -ne 124 ] || { kill "$pid"; fail "Escape did not end the program"; }
  [ "$status" -eq 0 ] || fail "exit status $status, expected 0"
  [ -s "$dump" ] || fail "no state dump written"
}
press() {  # press KEY KEYPAD...: KEY held until the program's key tests have seen each keypad key down
  local key="$1" k
  shift
  local -a seen=()
  for k in "$@"; do seen+=("$(log_count "$log" "key test $k down")"); done
  xdotool keydown $key
  local i=0
  for k in "$@"; do
    wait_count "$log" "key test $k down" $((seen[i] + 1)) || { xdotool keyup $key; fail "$key: keypad $k was not seen down"; }
    i=$((i + 1))
  done
  xdotool keyup $key 2>/dev/null
}
fullscreen_is() {  # fullscreen_is yes|no: waits until the window covers the screen (yes) or not
  local screen size
  screen=$(xdotool getdisplaygeometry | tr ' ' x)
  for _ in $(seq 1 300); do
    size=$(xdotool getwindowgeometry "$window" 2>/dev/null | sed -n 's/.*Geometry: //p')
    if [ "$1" = yes ] && [ "$size" = "$screen" ]; then return 0; fi
    if [ "$1" = no ] && [ -n "$size" ] && [ "$size" != "$screen" ]; then return 0; fi
    sleep 0.1
  done
  fail "the window did not go to full screen = $1 (window $size, screen $screen)"
}
notice() {  # notice KEY TEXT: KEY held until its notice comes (it shows the key was taken)
  press_until "$log" "notice: $2" "$1" || fail "$1 did not bring the notice '$2'"
}
seen_up() {  # seen_up COUNT: waits until a key scan has found no key down for the COUNT+1st time
  wait_count "$log" "keycode 0\$" $(($1 + 1)) || fail "a key release was not seen"
}
vreg() {  # vreg N: register VN in the state dump
  grep -o '"chip_vreg": *\[[^]]*\]' "$dump" | sed 's/.*\[//; s/\]//' | tr ',' '\n' | sed -n "$(($1 + 1))p" | tr -d ' '
}
expect_vreg() {  # expect_vreg N VALUE WHAT
  local got
  got=$(vreg "$1")
  [ "$got" = "$2" ] || fail "$3: V$1 is '$got', expected $2"
}

# Keys 5 and 6 of the keypad, once seen down, set V5 and V6 to 1 for good:
#   6A05 6B06 (VA = 5, VB = 6)  EAA1 6501 (V5 = 1 unless key VA is up)  EBA1 6601 (the same for
#   V6)  1204 (back to the key tests).
printf '\x6a\x05\x6b\x06\xea\xa1\x65\x01\xeb\xa1\x66\x01\x12\x04' >"$work/latch56.ch8"

# Every keypad key seen down sets its bit for good: keys 0-7 in V1, keys 8-F in V2. For each key
# k: 60kk (V0 = k), 63mm (V3 = its bit), E0A1 (skip unless key V0 is down), 8r31 (Vr |= V3);
# then 1200 (again).
: >"$work/keybits.ch8"
for k in $(seq 0 15); do
  if [ "$k" -lt 8 ]; then r=1 bit=$((1 << k)); else r=2 bit=$((1 << (k - 8))); fi
  printf "$(printf '\\x60\\x%02x\\x63\\x%02x\\xe0\\xa1\\x8%x\\x31' "$k" "$bit" "$r")" >>"$work/keybits.ch8"
done
printf '\x12\x00' >>"$work/keybits.ch8"

case "$case_name" in
  pause)
    start "$work/latch56.ch8"
    up=$(log_count "$log" "keycode 0\$")
    notice F3 paused
    seen_up "$up"   # F3 seen released, so that its next press counts
    up=$(log_count "$log" "keycode 0\$")
    # Held until the key scan of the standing machine reads it; the program does not see it.
    press_until "$log" "keycode 35\$" 5 || fail "5 was not read while paused"
    seen_up "$up"
    notice F3 running
    press 6 6  # seen; had 5 been kept from the pause, it would be seen no later
    finish
    expect_vreg 6 1 "key 6 held after resuming"
    expect_vreg 5 0 "key 5 held while paused"
    echo "F3 stops the machine and starts it again"
    ;;
  state)
    start "$work/latch56.ch8"
    press 6 6  # V6 = 1: part of the saved state
    notice F5 "saved to slot 0"
    press 5 5  # V5 = 1 after the save
    notice F7 "loaded slot 0"   # V5 = 0 again, V6 still 1
    finish
    ls "$XDG_CONFIG_HOME"/tellarix/states/*.0.state >/dev/null 2>&1 || fail "no state file in slot 0"
    expect_vreg 6 1 "key 6 held before saving"
    expect_vreg 5 0 "key 5 held between saving and loading"
    echo "F7 brings back the state F5 saved"
    ;;
  layout)
    start "$work/keybits.ch8"
    notice Insert "keys: keypad 4x4"
    press "1 q a v" 1 4 7 F   # keypad keys 1, 4, 7 and F at once
    finish
    # In the designed layout Q would be keypad A and A a speed key.
    expect_vreg 1 $(((1 << 1) | (1 << 4) | (1 << 7))) "keypad keys 0-7"
    expect_vreg 2 $((1 << 7)) "keypad keys 8-F"
    grep -q '^keylayout = keypad' "$settings" || fail "the layout was not kept in the settings"
    echo "Insert switches to the keypad layout, where several keys count at once"
    ;;
  fullscreen)
    start "$work/latch56.ch8"
    tap F10     # full screen
    fullscreen_is yes
    finish
    grep -q '^fullscreen = yes' "$settings" || fail "full screen was not kept in the settings"
    start "$work/latch56.ch8"   # starts in full screen
    fullscreen_is yes
    tap F10     # back to a window
    fullscreen_is no
    finish
    grep -q '^fullscreen = no' "$settings" || fail "leaving full screen was not kept in the settings"
    echo "F10 is kept in the settings"
    ;;
  *)
    echo "unknown case '$case_name'"
    exit 2
    ;;
esac
