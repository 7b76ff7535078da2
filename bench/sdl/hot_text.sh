#!/usr/bin/env bash
# Writes cmake/hot_text.ld, the list of functions the window runs from its start until it plays,
# sits on the selection screen or waits for a key, which the link puts side by side at the front
# of the code. The kernel maps an executable's code 64 KB around each page a process touches, so
# code that start-up and play run, spread over the whole 1.6 MB of the executable between the
# debugger, the assembler and the rest, made most of it resident; together it fits in a few
# 64 KB blocks. The list only moves code: a function missing from it (new since the list was
# made) still links, only further away. Run it again after larger changes to what start-up or
# play runs, and commit the file it writes.
#
#   bench/sdl/hot_text.sh [seconds per scenario, default 8]
#
# Needs valgrind (callgrind) and Xvfb. Builds tellarix without the list (valgrind names no
# function in the section the list makes) in $TELLARIX_BUILD/hot-text (default build/hot-text),
# runs each scenario under callgrind, dumps the functions run so far once the scenario is reached
# (before the run ends, so the code of leaving is not counted) and keeps the executable's own.
set -euo pipefail

# When run with --profile: start the command under callgrind, let it reach its steady state, dump
# what ran so far, then stop it. The emulator may start helper processes; each writes its own
# file, and only files with the executable's code in them count.
if [ "${1:-}" = "--profile" ]; then
  prefix="$2" seconds="$3"; shift 3
  valgrind --tool=callgrind --demangle=no --callgrind-out-file="$prefix.%p.out" "$@" >/dev/null 2>&1 &
  pid=$!
  sleep "$seconds"
  callgrind_control -d "$pid" >/dev/null 2>&1 || true
  sleep 1
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  exit 0
fi

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
SECONDS_RUN="${1:-8}"
BUILD="${TELLARIX_BUILD:-$ROOT/build}/hot-text"
OUT="$ROOT/cmake/hot_text.ld"
command -v valgrind >/dev/null || { echo "hot_text: needs valgrind (callgrind)" >&2; exit 1; }
command -v Xvfb >/dev/null || { echo "hot_text: needs Xvfb" >&2; exit 1; }

mkdir -p "$BUILD"
cmake -G Ninja -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release -DTELLARIX_SDL=ON -DTELLARIX_BENCH=OFF \
  -DTELLARIX_TESTS=OFF -DTELLARIX_HOT_TEXT=OFF >"$BUILD.configure.log" 2>&1 || { cat "$BUILD.configure.log"; exit 1; }
ninja -C "$BUILD" -j 2 tellarix >/dev/null

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
printf '\x00\xe0\xa2\x0a\xd0\x15\xf0\x0a\x12\x06\xf0\x90\x90\x90\xf0' >"$work/keywait.ch8"  # draw "0", wait for a key

export SDL_AUDIODRIVER=dummy
for scenario in keywait keywait60 selection program; do
  case "$scenario" in
    keywait) cmd=(./tellarix "$work/keywait.ch8") ;;
    keywait60) cmd=(./tellarix --platform chip8 "$work/keywait.ch8") ;;
    selection) cmd=(./tellarix) ;;
    program) cmd=(./tellarix res/starfield.ch8) ;;
  esac
  (cd "$BUILD" && "$ROOT/tests/hw_sdl/with_xvfb.sh" "$ROOT/bench/sdl/hot_text.sh" --profile "$work/$scenario" "$SECONDS_RUN" \
     "${cmd[@]}")
done

python3 - "$work" "$OUT" "$BUILD/tellarix" <<'PY'
import glob, os, re, subprocess, sys
work, out, binary = sys.argv[1:4]
# Functions of the executable as the link names their sections (.text.NAME with
# -ffunction-sections), from every dump of the emulator's process: callgrind's first dump is the
# one taken at the steady state, so "*.out.1" files when they exist, else the final file. The
# key waits' functions come first, the ones only the list or play run after them: a window
# waiting for a key then touches fewer of the 64 KB blocks.
hot = set()
first = set()
dumps = {}
for f in glob.glob(os.path.join(work, "*.out*")):
    base = re.sub(r"\.\d+$", "", f)
    if f.endswith(".out") and base not in dumps: dumps[base] = f
    elif not f.endswith(".out"): dumps[base] = f
for f in sorted(dumps.values()):
    keywait = os.path.basename(f).startswith("keywait")
    objects, names, current = {}, {}, None
    lines = open(f, errors="replace").read().split("\n")
    for line in lines:
        m = re.match(r"^c?(ob|fn)=\((\d+)\) (.*)", line)
        if m: (objects if m.group(1) == "ob" else names)[m.group(2)] = m.group(3)
    for line in lines:
        m = re.match(r"^ob=\((\d+)\)", line)
        if m: current = objects[m.group(1)]; continue
        m = re.match(r"^fn=\((\d+)\)", line)
        if m and current and os.path.basename(current) == "tellarix":
            hot.add(names[m.group(1)])
            if keywait: first.add(names[m.group(1)])
# Constructors and destructors have several names for one body (C1/C2, D1/D2) and callgrind may
# report any of them while the section bears another: every name at a hot function's address counts.
symbols = subprocess.run(["nm", "--defined-only", "--format=posix", binary], capture_output=True, text=True,
                         check=True).stdout.split("\n")
by_address, address_of = {}, {}
for line in symbols:
    fields = line.split(" ")
    if len(fields) < 3 or fields[1] not in "tTwW": continue
    by_address.setdefault(fields[2], []).append(fields[0])
    address_of[fields[0]] = fields[2]
def aliases(functions):
    found = set()
    for n in functions:
        if n in address_of: found.update(by_address[address_of[n]])
    return {n for n in found if re.fullmatch(r"[A-Za-z0-9_.$]+", n)}
early = aliases(first)
names = sorted(early) + sorted(aliases(hot) - early)
if len(names) < 100:
    sys.exit(f"hot_text: only {len(names)} functions found; is callgrind working? {out} left as it was")
with open(out, "w") as o:
    o.write("/* Written by bench/sdl/hot_text.sh: the functions start-up and play run, put side by side\n"
            "   at the front of the code (the default link layout follows, unchanged). */\n"
            "SECTIONS\n{\n  .text.hot :\n  {\n"
            "    *(.text.startup .text.startup.*)\n    *(.text.hot .text.hot.*)\n"
            "    *crt1.o(.text .text.*)\n    *crtbegin*.o(.text .text.*)\n"
            "    *libgcc.a:cpuinfo.o(.text .text.*)\n    *libc_nonshared.a:*(.text .text.*)\n")
    for n in names: o.write(f"    *(.text.{n})\n")
    o.write("  }\n}\nINSERT BEFORE .text;\n")
print(f"hot_text: {len(names)} functions in {out}")
PY
