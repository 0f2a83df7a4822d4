#!/bin/sh
# Times Info-ZIP's `unzip -l` on the 65,535-entry archive that bench_zipread made, for the
# comparison with zip_scan. Usage: bench/zipread_vs_unzip_l.sh
DIR=${KOR_BENCH_DIR:-/tmp/kor_bench}
if [ ! -f "$DIR/BIG.ZIP" ]; then
    echo "no $DIR/BIG.ZIP: run bench_zipread first" >&2
    exit 1
fi
if ! command -v unzip >/dev/null 2>&1; then
    echo "unzip is not installed" >&2
    exit 0
fi
best=
for i in 1 2 3 4 5; do
    t=$( { /usr/bin/time -f "%e" unzip -l "$DIR/BIG.ZIP" >/dev/null; } 2>&1 )
    if [ -z "$best" ] || [ "$(echo "$t < $best" | bc)" = 1 ]; then best=$t; fi
done
echo "unzip -l on $DIR/BIG.ZIP: best of 5: ${best} s"
