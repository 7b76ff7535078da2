#!/bin/sh
# regenerate_check.sh PYTHON REPO DATA_DIR WORK_DIR
# Runs the generator on the shared data into WORK_DIR and compares the result with the
# committed table. Exit 77 (skipped) when the data is not there.
python="$1"; repo="$2"; data="$3"; work="$4"
if [ ! -f "$data/programdb.json" ] || [ ! -f "$data/archive-options.json" ]; then
  echo "skipped: no data under $data"
  exit 77
fi
mkdir -p "$work" || exit 1
out="$work/programdb_table.inc"
"$python" "$repo/tools/programdb/gen_programdb.py" --db "$data/programdb.json" \
  --archive "$data/archive-options.json" --out "$out" 2>"$work/gen_programdb.log" || {
  cat "$work/gen_programdb.log"; exit 1; }
if ! cmp -s "$out" "$repo/programdb/programdb_table.inc"; then
  echo "programdb/programdb_table.inc differs from what the generator writes now:"
  diff "$repo/programdb/programdb_table.inc" "$out" | head -20
  exit 1
fi
echo "committed table matches the generator's output"
