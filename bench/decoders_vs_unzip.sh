#!/bin/sh
# PKUNZIP -T against Info-ZIP's `unzip -t` on one core (taskset -c 0), each pair run one after
# the other in the same round so that both see the same machine, and the medians of the
# rounds compared: the 8 MiB shrunk, imploded and deflate64 archives that bench_decoders made
# (and its data packed with zip's bzip2), and 20,000 entries of 100 bytes. Prints each
# median and PKUNZIP's time as a share of unzip's.
# Usage: bench/decoders_vs_unzip.sh [build-dir]   (ROUNDS=11 by default; ARCHIVES='TINY ...'
# picks archives, PKUNZIP=path another build of it)
set -e
BUILD=$(cd "${1:-build}" && pwd)
DIR=${KOR_BENCH_DIR:-/tmp/kor_bench}
ROUNDS=${ROUNDS:-11}
PKUNZIP=${PKUNZIP:-$BUILD/zdrive/PKUNZIP.EXE}
command -v unzip >/dev/null || { echo "unzip is not installed"; exit 1; }
command -v zip >/dev/null || { echo "zip is not installed"; exit 1; }
[ -x "$PKUNZIP" ] || { echo "build $PKUNZIP first"; exit 1; }
for a in SHRUNK IMPLODE8K DEFLAT64; do
    [ -f "$DIR/$a.ZIP" ] || { echo "no $DIR/$a.ZIP: run bench_decoders first"; exit 1; }
done
# PKUNZIP takes DOS names: the 8K imploded archive under one.
[ -f "$DIR/IMPLODE.ZIP" ] || cp "$DIR/IMPLODE8K.ZIP" "$DIR/IMPLODE.ZIP"
if [ ! -f "$DIR/BZIP2.ZIP" ]; then
    (cd "$DIR" && zip -q -Z bzip2 BZIP2.ZIP DATA.BIN)
fi
python3 "$(dirname "$0")/make_tiny.py" "$DIR/TINY.ZIP"

now() { date +%s%N; }
# median FILE: the middle of the numbers in FILE.
median() { sort -n "$1" | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

export KOR_DRIVES="C=$DIR"
cd "$DIR"
printf '%-12s %12s %12s %8s\n' "archive" "PKUNZIP -T" "unzip -t" "share"
for a in ${ARCHIVES:-SHRUNK IMPLODE DEFLAT64 BZIP2 TINY}; do
    taskset -c 0 "$PKUNZIP" -T $a >/dev/null || { echo "PKUNZIP -T fails on $a.ZIP"; exit 1; }
    taskset -c 0 unzip -qq -t $a.ZIP >/dev/null || { echo "unzip -t fails on $a.ZIP"; exit 1; }
    : >"$DIR/pk.times"
    : >"$DIR/iz.times"
    i=0
    while [ $i -lt "$ROUNDS" ]; do
        t0=$(now)
        taskset -c 0 "$PKUNZIP" -T $a >/dev/null
        t1=$(now)
        taskset -c 0 unzip -qq -t $a.ZIP >/dev/null
        t2=$(now)
        echo $((t1 - t0)) >>"$DIR/pk.times"
        echo $((t2 - t1)) >>"$DIR/iz.times"
        i=$((i + 1))
    done
    pk=$(median "$DIR/pk.times")
    iz=$(median "$DIR/iz.times")
    printf '%-12s %10.1fms %10.1fms %8.2f\n' "$a.ZIP" "$(echo "$pk / 1000000" | bc -l)" \
        "$(echo "$iz / 1000000" | bc -l)" "$(echo "$pk / $iz" | bc -l)"
done
rm -f "$DIR/pk.times" "$DIR/iz.times"
