#!/bin/sh
# PKUNZIP.EXE against Info-ZIP's unzip on the same archives: one of a few thousand small
# files, one of a few large files and one of 20,000 tiny files, extracted (-d -O / unzip -o -d)
# and tested (-T / unzip -t), best of several warm runs, on all CPUs and under taskset on two
# and on one. Prints the times and unzip's time / ours. Then the peak resident size of both on
# an archive of about 1 GB and on one of 100,000 entries (HUGE=0 leaves these out).
set -e
BUILD=$(cd "${1:-build}" && pwd)
RUNS=${RUNS:-5}
PKUNZIP=$BUILD/zdrive/PKUNZIP.EXE
DATA=${BENCH_DATA:-$BUILD/bench-data}
command -v unzip >/dev/null || { echo "unzip is not installed"; exit 1; }
command -v zip >/dev/null || { echo "zip is not installed"; exit 1; }
[ -x "$PKUNZIP" ] || { echo "build $PKUNZIP first"; exit 1; }
mkdir -p "$DATA"

python3 "$(dirname "$0")/make_tiny.py" "$DATA/TINY.ZIP"
if [ "${HUGE:-1}" != 0 ] && [ ! -f "$DATA/HUGE.ZIP" ]; then
    echo "Making HUGE.ZIP (about 1 GB) and MANY.ZIP (100,000 entries) in $DATA"
    python3 - "$DATA/HUGE.ZIP" "$DATA/MANY.ZIP" <<'PY'
import os, random, sys, zipfile
rnd = random.Random(11)
text = ''.join(rnd.choice('abcdefghijklmnop \r\n') for _ in range(1 << 20)).encode()
with zipfile.ZipFile(sys.argv[1], 'w', allowZip64=True) as z:
    # Stored random data (the bulk of the size), deflated text, and large and small entries.
    for i in range(14):
        z.writestr(zipfile.ZipInfo('RAND%02d.BIN' % i), os.urandom(64 << 20),
                   compress_type=zipfile.ZIP_STORED)
    for i in range(6):
        z.writestr('TEXT%02d.TXT' % i, text * (8 + 8 * i), compress_type=zipfile.ZIP_DEFLATED,
                   compresslevel=1)
    for i in range(2000):
        z.writestr('SMALL/S%04d.TXT' % i, text[i * 97:i * 97 + 20000],
                   compress_type=zipfile.ZIP_DEFLATED, compresslevel=1)
with zipfile.ZipFile(sys.argv[2], 'w', zipfile.ZIP_DEFLATED) as z:
    for i in range(100000):
        z.writestr('D%03d/A FILE WITH A NAME %06d.TXT' % (i // 1000, i), b'tiny')
PY
fi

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

# Each archive is checked once: both tools write the same number of files.
for a in SMALL LARGE TINY; do
    rm -rf "$DATA/OUT"; mkdir "$DATA/OUT"
    pk -d -O $a 'C:\OUT' >/dev/null
    n_pk=$(find "$DATA/OUT" -type f | wc -l)
    rm -rf "$DATA/OUT"; mkdir "$DATA/OUT"
    unzip -q -o "$DATA/$a.ZIP" -d "$DATA/OUT"
    n_iz=$(find "$DATA/OUT" -type f | wc -l)
    [ "$n_pk" = "$n_iz" ] || { echo "$a: PKUNZIP wrote $n_pk files, unzip $n_iz"; exit 1; }
done

# on CPUS COMMAND...: runs the command on the given CPU list ("all" for no restriction).
on() {
    cpus=$1
    shift
    if [ "$cpus" = all ]; then "$@"; else taskset -c "$cpus" "$@"; fi
}
export KOR_DRIVES="C=$DATA"
cd "$DATA"

for cpus in ${CPUS:-all 0,1 0}; do
    echo "CPUs: $cpus"
    printf '%-24s %10s %10s %8s\n' "case" "PKUNZIP" "unzip" "ratio"
    for a in SMALL LARGE TINY; do
        tp=$(best_of on $cpus "$PKUNZIP" -d -O $a 'C:\OUT')
        tu=$(best_of on $cpus unzip -q -o "$DATA/$a.ZIP" -d "$DATA/OUT")
        printf '%-24s %9.3fs %9.3fs %7.2fx\n' "$a extract" "$tp" "$tu" "$(echo "$tu / $tp" | bc -l)"
        tp=$(best_of on $cpus "$PKUNZIP" -T $a)
        tu=$(best_of on $cpus unzip -qq -t "$DATA/$a.ZIP")
        printf '%-24s %9.3fs %9.3fs %7.2fx\n' "$a test" "$tp" "$tu" "$(echo "$tu / $tp" | bc -l)"
    done
done

# peak NAME COMMAND...: the peak resident size of one run in MB (VmHWM, from GNU time).
peak() {
    rm -rf "$DATA/OUT"
    mkdir "$DATA/OUT"
    /usr/bin/time -f %M -o "$DATA/time.out" "$@" >/dev/null 2>&1 || true
    echo "$(tail -n 1 "$DATA/time.out") / 1024" | bc
}

if [ "${HUGE:-1}" != 0 ]; then
    [ -x /usr/bin/time ] || { echo "GNU time is not installed (package time)"; exit 1; }
    printf '%-24s %10s %10s\n' "peak resident size" "PKUNZIP" "unzip"
    for a in HUGE MANY; do
        mp=$(peak "$PKUNZIP" -T $a)
        mu=$(peak unzip -qq -t "$DATA/$a.ZIP")
        printf '%-24s %8s MB %8s MB\n' "$a test" "$mp" "$mu"
        mp=$(peak "$PKUNZIP" -d -O $a 'C:\OUT')
        mu=$(peak unzip -q -o "$DATA/$a.ZIP" -d "$DATA/OUT")
        printf '%-24s %8s MB %8s MB\n' "$a extract" "$mp" "$mu"
    done
    rm -f "$DATA/time.out"
fi
rm -rf "$DATA/OUT"
