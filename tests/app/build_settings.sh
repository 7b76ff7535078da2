#!/usr/bin/env bash
# A user's plain configure shows warnings without making them errors; TELLARIX_WERROR=ON (what
# ./test and CI ask for) makes them errors. Configures the source tree into scratch folders and
# reads the compile commands. Exits 0 on success.
# usage: build_settings.sh SOURCE_DIR WORKDIR
set -u
src="$1"
work="$2"
rm -rf "$work"
mkdir -p "$work"
fail() { echo "FAIL: $*"; exit 1; }
flags_of() {  # flags_of NAME [cmake options...]: configures, prints the compile commands
  local dir="$work/$1"; shift
  cmake -G Ninja -S "$src" -B "$dir" -DTELLARIX_TESTS=OFF -DTELLARIX_BENCH=OFF "$@" \
    >"$dir.log" 2>&1 || fail "configure failed: $(tail -5 "$dir.log")"
  cat "$dir/compile_commands.json"
}
plain="$(flags_of plain)"
grep -q -- '-Wall' <<<"$plain" || fail "a plain build does not warn"
grep -q -- '-Werror' <<<"$plain" && fail "a plain build makes warnings errors"
strict="$(flags_of strict -DTELLARIX_WERROR=ON)"
grep -q -- '-Werror' <<<"$strict" || fail "TELLARIX_WERROR=ON does not make warnings errors"
grep -q -- 'TELLARIX_WERROR=ON' "$src/test" || fail "./test does not ask for warnings as errors"
rm -rf "$work"
echo "warnings are errors only when asked for"
