#!/bin/sh
# PKUNZIP.EXE against Info-ZIP's unzip on the same archives: one of a few thousand small
# files and one of a few large files, extracted (-d -O / unzip -o -d) and tested
# (-T / unzip -t), best of several warm runs. Prints the times and unzip's time / ours.
set -e
BUILD=$(cd "${1:-build}" && pwd)
RUNS=${RUNS:-5}
PKUNZIP=$BUILD/zdrive/PKUNZIP.EXE
DATA=$BUILD/bench-data
command -v unzip >/dev/null || { echo "unzip is not installed"; exit 1; }
command -v zip >/dev/null || { echo "zip is not installed"; exit 1; }
[ -x "$PKUNZIP" ] || { echo "build $PKUNZIP first"; exit 1; }
mkdir -p "$DATA"

if [ ! -f "$DATA/SMALL.ZIP" ] || [ ! -f "$DATA/LARGE.ZIP" ]; then
    echo "Making the archives in $DATA"
    rm -rf "$DATA/src-small" "$DATA/src-large"
    python3 - "$DATA" <<'PY'
import os, random, sys
data = sys.argv[1]
rnd = random.Random(1993)
words = [''.join(rnd.choice('abcdefghijklmnopqrstuvwxyz') for _ in range(rnd.randint(2, 9)))
         for _ in range(4000)]
def text(n):
    out, size = [], 0
    while size < n:
        line = ' '.join(rnd.choice(words) for _ in range(rnd.randint(4, 14))) + '\r\n'
        out.append(line)
        size += len(line)
    return ''.join(out)[:n].encode()
small = os.path.join(data, 'src-small')
for d in range(40):
    os.makedirs(os.path.join(small, 'D%02d' % d))
for i in range(4000):
    name = os.path.join(small, 'D%02d' % (i % 40), 'F%04d.%s' % (i, rnd.choice(['TXT', 'DOC', 'DAT'])))
    with open(name, 'wb') as f:
        if i % 5 == 4:
            f.write(os.urandom(rnd.randint(500, 8000)))
        else:
            f.write(text(rnd.randint(200, 24000)))
large = os.path.join(data, 'src-large')
os.makedirs(large)
block = text(1 << 20)
for k, mib in enumerate([40, 48, 96, 120]):
    with open(os.path.join(large, 'BIG%d.DAT' % k), 'wb') as f:
        for j in range(mib):
            # Text with a few random bytes mixed in, so that it deflates about 3:1.
            f.write(block[j * 4096 % 65536:] + block[:j * 4096 % 65536])
            f.write(os.urandom(1 << 18))
PY
    (cd "$DATA/src-small" && rm -f ../SMALL.ZIP && zip -qr ../SMALL.ZIP .)
    (cd "$DATA/src-large" && rm -f ../LARGE.ZIP && zip -qr ../LARGE.ZIP .)
    rm -rf "$DATA/src-small" "$DATA/src-large"
fi

now() { date +%s.%N; }

# best_of NAME COMMAND...: the shortest wall time of $RUNS runs, with the output tree
# removed before each run (not timed).
best_of() {
    best=
    i=0
    while [ $i -lt "$RUNS" ]; do
        rm -rf "$DATA/OUT"
        mkdir "$DATA/OUT"
        t0=$(now)
        "$@" >/dev/null 2>&1 || true
        t1=$(now)
        t=$(echo "$t1 - $t0" | bc -l)
        if [ -z "$best" ] || [ "$(echo "$t < $best" | bc -l)" = 1 ]; then best=$t; fi
        i=$((i + 1))
    done
    echo "$best"
}

pk() { (cd "$DATA" && KOR_DRIVES="C=$DATA" "$PKUNZIP" "$@"); }

printf '%-24s %10s %10s %8s\n' "case" "PKUNZIP" "unzip" "ratio"
for a in SMALL LARGE; do
    pk -d -O $a 'C:\OUT' >/dev/null
    n_pk=$(find "$DATA/OUT" -type f | wc -l)
    rm -rf "$DATA/OUT"; mkdir "$DATA/OUT"
    unzip -q -o "$DATA/$a.ZIP" -d "$DATA/OUT"
    n_iz=$(find "$DATA/OUT" -type f | wc -l)
    [ "$n_pk" = "$n_iz" ] || { echo "$a: PKUNZIP wrote $n_pk files, unzip $n_iz"; exit 1; }

    tp=$(best_of pk -d -O $a 'C:\OUT')
    tu=$(best_of unzip -q -o "$DATA/$a.ZIP" -d "$DATA/OUT")
    printf '%-24s %9.3fs %9.3fs %7.2fx\n' "$a extract" "$tp" "$tu" "$(echo "$tu / $tp" | bc -l)"
    tp=$(best_of pk -T $a)
    tu=$(best_of unzip -qq -t "$DATA/$a.ZIP")
    printf '%-24s %9.3fs %9.3fs %7.2fx\n' "$a test" "$tp" "$tu" "$(echo "$tu / $tp" | bc -l)"
done
rm -rf "$DATA/OUT"
