#!/bin/sh
# COMMAND.COM's COPY and DEL beside cp and rm on one core (taskset -c 0; CORE=n for another
# when something else runs on core 0), each pair run one
# after the other on fresh copies of the same files, RUNS pairs: COPY *.* of 2,000 files of
# 1,000 bytes into an empty directory, DEL *.* of 20,000 empty files. Prints the median times
# and the median of the pairs' ratios ours / theirs (what the goals are set in). With
# BASE=other-build-dir, the COMMAND.COM of that build runs in each round too, against the
# same cp and rm run. NICE=-10 (as root) keeps other work on the machine from taking the core
# in the middle of a run. Usage:
#   [RUNS=n] [BASE=dir] [NICE=n] [CORE=n] bench/command_vs_coreutils.sh [build-dir]
set -e
BUILD=$(cd "${1:-build}" && pwd)
RUNS=${RUNS:-11}
NICE=${NICE:-0}
CORE=${CORE:-0}
COMMAND=$BUILD/zdrive/COMMAND.COM
[ -x "$COMMAND" ] || { echo "build $COMMAND first"; exit 1; }
BASE_COMMAND=
if [ -n "$BASE" ]; then
    BASE_COMMAND=$(cd "$BASE" && pwd)/zdrive/COMMAND.COM
    [ -x "$BASE_COMMAND" ] || { echo "build $BASE_COMMAND first"; exit 1; }
fi
WORK=$(mktemp -d "${TMPDIR:-/tmp}/kor-bench-cmd.XXXXXX")
trap 'rm -rf "$WORK"' EXIT INT TERM
mkdir "$WORK/SRC"
python3 - "$WORK/SRC" <<'PY'
import sys
for i in range(2000):
    open('%s/F%05d.TXT' % (sys.argv[1], i), 'wb').write(b'x' * 1000)
PY

# Runs "$@" on the core and prints its wall time in milliseconds.
timed() {
    start=$(date +%s%N)
    nice -n "$NICE" taskset -c "$CORE" "$@" >/dev/null 2>&1 </dev/null
    end=$(date +%s%N)
    echo $(((end - start) / 1000000))
}
fresh_dst() {
    rm -rf "$WORK/DST"
    mkdir "$WORK/DST"
    sync
}
fresh_big() {
    rm -rf "$WORK/BIG"
    mkdir "$WORK/BIG"
    python3 -c "
import sys
for i in range(20000): open('$WORK/BIG/F%05d.TXT' % i, 'wb').close()"
    sync
}
copy_with() {
    fresh_dst
    KOR_DRIVES="C=$WORK" timed "$1" /c 'COPY C:\SRC\*.* C:\DST'
}
del_with() {
    fresh_big
    KOR_DRIVES="C=$WORK" timed sh -c "echo Y | '$1' /c 'DEL C:\\BIG\\*.*'"
    [ -z "$(ls "$WORK/BIG")" ] || { echo "DEL left files behind" >&2; exit 1; }
}
median() { sort -n | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }

for f in copy.ours copy.base copy.cp del.ours del.base del.rm; do : >"$WORK/$f"; done
i=0
while [ $i -lt "$RUNS" ]; do
    copy_with "$COMMAND" >>"$WORK/copy.ours"
    [ -z "$BASE_COMMAND" ] || copy_with "$BASE_COMMAND" >>"$WORK/copy.base"
    fresh_dst
    timed sh -c "cp '$WORK'/SRC/* '$WORK/DST/'" >>"$WORK/copy.cp"
    del_with "$COMMAND" >>"$WORK/del.ours"
    [ -z "$BASE_COMMAND" ] || del_with "$BASE_COMMAND" >>"$WORK/del.base"
    fresh_big
    timed sh -c "rm '$WORK'/BIG/*" >>"$WORK/del.rm"
    i=$((i + 1))
done
# The median of the ratios of the pairs, round by round.
ratio() { paste "$WORK/$1" "$WORK/$2" | awk '{printf "%.3f\n", $1 / $2}' | median; }
report() {
    line="$1: COMMAND.COM $(median <"$WORK/$2.ours") ms, $3 $(median <"$WORK/$2.$3") ms, ratio $(ratio "$2.ours" "$2.$3")"
    [ -z "$BASE_COMMAND" ] || line="$line; base $(median <"$WORK/$2.base") ms, ratio $(ratio "$2.base" "$2.$3")"
    echo "$line"
}
report "COPY *.* of 2,000 files" copy cp
report "DEL *.* of 20,000 files" del rm
