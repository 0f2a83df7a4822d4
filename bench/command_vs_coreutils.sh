#!/bin/sh
# COMMAND.COM's COPY and DEL beside cp and rm on one core (taskset -c 0), each pair run one
# after the other on fresh copies of the same files, medians of RUNS pairs: COPY *.* of 2,000
# files of 1,000 bytes into an empty directory, DEL *.* of 20,000 empty files. Prints each
# median and the ratio ours / theirs. Usage: bench/command_vs_coreutils.sh [build-dir]
set -e
BUILD=$(cd "${1:-build}" && pwd)
RUNS=${RUNS:-7}
COMMAND=$BUILD/zdrive/COMMAND.COM
[ -x "$COMMAND" ] || { echo "build $COMMAND first"; exit 1; }
WORK=$(mktemp -d "${TMPDIR:-/tmp}/kor-bench-cmd.XXXXXX")
trap 'rm -rf "$WORK"' EXIT INT TERM
mkdir "$WORK/SRC"
python3 - "$WORK/SRC" <<'PY'
import sys
for i in range(2000):
    open('%s/F%05d.TXT' % (sys.argv[1], i), 'wb').write(b'x' * 1000)
PY

# Runs "$@" and prints its wall time in milliseconds.
timed() {
    start=$(date +%s%N)
    "$@" >/dev/null 2>&1 </dev/null
    end=$(date +%s%N)
    echo $(((end - start) / 1000000))
}
fresh_big() {
    rm -rf "$WORK/BIG"
    mkdir "$WORK/BIG"
    python3 -c "
import sys
for i in range(20000): open('$WORK/BIG/F%05d.TXT' % i, 'wb').close()"
    sync
}
median() { sort -n | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }

: >"$WORK/copy.ours"; : >"$WORK/copy.cp"; : >"$WORK/del.ours"; : >"$WORK/del.rm"
i=0
while [ $i -lt "$RUNS" ]; do
    rm -rf "$WORK/DST"; mkdir "$WORK/DST"; sync
    KOR_DRIVES="C=$WORK" timed taskset -c 0 "$COMMAND" /c 'COPY C:\SRC\*.* C:\DST' >>"$WORK/copy.ours"
    rm -rf "$WORK/DST"; mkdir "$WORK/DST"; sync
    timed taskset -c 0 sh -c "cp '$WORK'/SRC/* '$WORK/DST/'" >>"$WORK/copy.cp"
    fresh_big
    KOR_DRIVES="C=$WORK" timed taskset -c 0 sh -c "echo Y | '$COMMAND' /c 'DEL C:\\BIG\\*.*'" >>"$WORK/del.ours"
    [ -z "$(ls "$WORK/BIG")" ] || { echo "DEL left files behind"; exit 1; }
    fresh_big
    timed taskset -c 0 sh -c "rm '$WORK'/BIG/*" >>"$WORK/del.rm"
    i=$((i + 1))
done
report() {
    ours=$(median <"$WORK/$2.ours")
    theirs=$(median <"$WORK/$2.$3")
    echo "$1: COMMAND.COM ${ours} ms, $3 ${theirs} ms, ratio $(awk "BEGIN {printf \"%.2f\", $ours / $theirs}")"
}
report "COPY *.* of 2,000 files" copy cp
report "DEL *.* of 20,000 files" del rm
