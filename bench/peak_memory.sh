#!/usr/bin/env bash
# Peak resident memory of a long headless run (default: 10,000 frames of a test program).
# usage: bench/peak_memory.sh [TELLARIX_BINARY] [PROGRAM] [FRAMES]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bin="${1:-$here/build/normal/tellarix}"
prog="${2:-$here/../shared/roms/test-suite/3-corax+.ch8}"
frames="${3:-10000}"
python3 - "$bin" "$prog" "$frames" <<'PY'
import resource, subprocess, sys, time
binary, program, frames = sys.argv[1], sys.argv[2], sys.argv[3]
start = time.monotonic()
subprocess.run([binary, "--headless", "--frames", frames, program], check=True,
               stdout=subprocess.DEVNULL)
took = time.monotonic() - start
peak_kb = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss
print(f"{frames} frames of {program}: peak RSS {peak_kb / 1024:.1f} MB, {took:.2f} s")
PY
