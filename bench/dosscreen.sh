#!/bin/sh
# The DOS screen in the terminal: frame to terminal, bytes for one cell, idle cost, start of a
# run (bench/dosscreen.py). Usage: bench/dosscreen.sh [build-dir]
set -e
BUILD=$(cd "${1:-build}" && pwd)
command -v dosbox >/dev/null || { echo "dosbox is not installed"; exit 1; }
[ -f "$BUILD/zdrive/DOSFONT.BIN" ] || { echo "build first (DOSBox's fonts are learned then)"; exit 1; }
WORK=$(mktemp -d /tmp/kor-bench-dosscreen-XXXXXX)
trap 'rm -rf "$WORK"' EXIT
python3 "$(dirname "$0")/dosscreen.py" "$BUILD" "$WORK"
