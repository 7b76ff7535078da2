# The start every window test script shares, sourced with the script's own arguments
# (TELLARIX_BINARY WORKDIR ...): sets bin and work, skips the test (status 0) without a display or
# xdotool, and gives the helpers below. Every wait is for the event it is about (a window, a line
# of the log, the process's end), bounded by a deadline that only a fault reaches.
set -u
bin="$1"
work="$2"
if [ -z "${DISPLAY:-}" ] || ! command -v xdotool >/dev/null 2>&1; then
  echo "no display or no xdotool: skipped"
  exit 0
fi
# The program reports what the tests wait for on standard error: a key test's answer, a step of
# the debug level, the list's highlight, its first frame.
export TELLARIX_STATS=1

# lsan_suppress PATTERN...: the leak checker of a sanitizer build is told about these libraries'
# buffers (libdbus keeps one for the life of the process; SDL's own bookkeeping is left to the
# process's end, since leaving does not wait for SDL to shut down) and checks everything else.
lsan_suppress() {
  mkdir -p "$work"
  : >"$work/lsan.supp"
  for lib in "$@"; do printf 'leak:%s\n' "$lib" >>"$work/lsan.supp"; done
  export LSAN_OPTIONS="${LSAN_OPTIONS:+$LSAN_OPTIONS:}suppressions=$work/lsan.supp"
}

# window_of PID: prints the window of process PID once it is mapped (60 s at most), "" when the
# process ends or none appears.
window_of() {
  local w=""
  for _ in $(seq 1 600); do
    w=$(xdotool search --pid "$1" --name "^Tellarix" 2>/dev/null | head -n1)
    [ -n "$w" ] && break
    kill -0 "$1" 2>/dev/null || break
    sleep 0.1
  done
  echo "$w"
}

# focus WINDOW: the pointer over it and the keyboard on it, waited for.
focus() {
  xdotool mousemove --window "$1" 100 100 >/dev/null 2>&1
  xdotool windowfocus --sync "$1" >/dev/null 2>&1
}

# wait_log FILE PATTERN [SECONDS]: returns 0 once a line of FILE matches (grep), 1 at the deadline
# (30 s by default).
wait_log() {
  local tenths=$((${3:-30} * 10))
  for _ in $(seq 1 "$tenths"); do
    grep -q -- "$2" "$1" 2>/dev/null && return 0
    sleep 0.1
  done
  return 1
}

# log_count FILE PATTERN: how many lines of FILE match.
log_count() { grep -c -- "$2" "$1" 2>/dev/null || true; }

# wait_count FILE PATTERN N [SECONDS]: returns 0 once N lines of FILE match, 1 at the deadline.
wait_count() {
  local tenths=$((${4:-30} * 10))
  for _ in $(seq 1 "$tenths"); do
    [ "$(log_count "$1" "$2")" -ge "$3" ] && return 0
    sleep 0.1
  done
  return 1
}

# wait_either FILE PATTERN1 N1 PATTERN2 N2 [SECONDS]: waits until N1 lines of FILE match PATTERN1
# (returns 0) or N2 lines match PATTERN2 (returns 2), whichever comes first; 1 at the deadline
# (30 s by default).
wait_either() {
  local tenths=$((${6:-30} * 10))
  for _ in $(seq 1 "$tenths"); do
    [ "$(log_count "$1" "$2")" -ge "$3" ] && return 0
    [ "$(log_count "$1" "$4")" -ge "$5" ] && return 2
    sleep 0.1
  done
  return 1
}

# press_until FILE PATTERN KEY...: the keys held down together until one more line of FILE matches
# PATTERN (what they bring about, as the program reports it), then let go. 1 when that line does
# not come within 30 s.
press_until() {
  local file="$1" pattern="$2" seen result=0
  shift 2
  seen=$(log_count "$file" "$pattern")
  xdotool keydown "$@"
  wait_count "$file" "$pattern" $((seen + 1)) || result=1
  xdotool keyup "$@" 2>/dev/null
  return $result
}

# tap KEY...: the keys held together for a few frames, then let go. A program reads a press that
# is over before its next key scan all the same; what a tap brings about is waited for by the
# caller where it shows.
tap() {
  xdotool keydown "$@"
  sleep 0.2
  xdotool keyup "$@" 2>/dev/null
}

# leave PID: Escape tapped until the process ends (a program, then the list under it, each take
# one); status is its exit status, 124 when it did not end within 30 s.
leave() {
  for _ in $(seq 1 60); do
    kill -0 "$1" 2>/dev/null || break
    tap Escape
    wait_exit "$1" 0.3
    [ "$status" -ne 124 ] && return
  done
  wait_exit "$1" 1
}

# wait_exit PID [SECONDS]: waits for the process to end by itself (30 s by default; 0.3 and the
# like wait that long) and sets status to its exit status; status is 124 when it is still running
# then. The last wait of a script ends such a process.
status=0
wait_exit() {
  local tenths
  tenths=$(awk -v s="${2:-30}" 'BEGIN { t = int(s * 10); print (t < 1 ? 1 : t) }')
  for _ in $(seq 1 "$tenths"); do
    kill -0 "$1" 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 "$1" 2>/dev/null; then
    status=124
    return
  fi
  wait "$1"
  status=$?
}
