#!/usr/bin/env bash
# ./run from any folder: a program and the output files named relative to the caller's folder are
# found and written there, and the selection screen still finds the programs beside the
# executable. The script runs as it is, with its set-up (packages, configure, build) stood in for,
# over a copy of the built executable, resource image and res/. Exits 0 on success.
# usage: run_from_anywhere.sh RUN_SCRIPT BUILD_DIR WORKDIR
set -u
run_script="$1"
built="$2"
work="$3"
rm -rf "$work"
mkdir -p "$work/repo/tools/sh" "$work/build/release" "$work/stand-ins" "$work/caller/games" \
  "$work/caller/out" "$work/elsewhere"
cp "$run_script" "$work/repo/run"
chmod +x "$work/repo/run"
cat >"$work/repo/tools/sh/setup.sh" <<'STUB'
tellarix_install() { :; }
tellarix_configure() { :; }
tellarix_jobs() { echo 1; }
STUB
printf '#!/bin/sh\nexit 0\n' >"$work/stand-ins/ninja"
chmod +x "$work/stand-ins/ninja"
cp "$built/tellarix" "$built/tellarix.dat" "$work/build/release/"
cp -r "$built/res" "$work/build/release/res"
export PATH="$work/stand-ins:$PATH" TELLARIX_BUILD="$work/build"

fail() { echo "FAIL: $*"; exit 1; }

# V0 = 0x2A, then exit.
printf '\x60\x2a\x00\xfd' >"$work/caller/games/answer.ch8"
cd "$work/caller"
timeout 60 "$work/repo/run" --headless --frames 20 --dump-state out/state.json \
  --screenshot out/shot.png games/answer.ch8 >"$work/named.log" 2>&1 ||
  fail "a program named relative to the caller's folder did not run: $(tail -3 "$work/named.log")"
[ -s out/state.json ] || fail "the state dump is not in the caller's folder"
[ -s out/shot.png ] || fail "the screenshot is not in the caller's folder"
grep -q '"chip_vreg":\[42,' out/state.json || fail "the dump is not the named program's"
[ ! -e "$work/build/release/out" ] || fail "outputs went to the build folder"

# From a folder without res/: the list beside the executable, whose first program Return starts.
cd "$work/elsewhere"
timeout 60 "$work/repo/run" --headless --frames 40 --keys 5:+RETURN,6:-RETURN \
  --dump-state state.json >"$work/list.log" 2>&1 || fail "the selection screen run failed"
grep -q '^CRC: ' "$work/list.log" || fail "no program was started from the list beside the executable"
grep -q '"chip_romsize":[1-9]' state.json || fail "the started program is empty"
echo "run works from any folder"
