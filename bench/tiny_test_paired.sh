#!/bin/sh
# PKUNZIP.EXE -T against Info-ZIP's unzip -t on 20,000 entries of 100 bytes, on one CPU
# (CPU=0 unless given), the two run in turn RUNS times (41 unless given) so that both meet the
# same load; prints the median wall and CPU times and their ratios to unzip's. Further
# PKUNZIP binaries given after the build directory are measured in the same turns.
set -e
BUILD=$(cd "${1:-build}" && pwd)
shift 2>/dev/null || true
PKUNZIP=$BUILD/zdrive/PKUNZIP.EXE
DATA=${BENCH_DATA:-$BUILD/bench-data}
command -v unzip >/dev/null || { echo "unzip is not installed"; exit 1; }
[ -x "$PKUNZIP" ] || { echo "build $PKUNZIP first"; exit 1; }
mkdir -p "$DATA"
python3 "$(dirname "$0")/make_tiny.py" "$DATA/TINY.ZIP"
python3 - "$DATA" "${CPU:-0}" "${RUNS:-41}" "$PKUNZIP" "$@" <<'PY'
import os, statistics, subprocess, sys, time
data, cpu, runs, tools = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4:]
env = dict(os.environ, KOR_DRIVES='C=' + data)
cases = [(t, ['taskset', '-c', cpu, t, '-T', 'TINY']) for t in tools]
cases.append(('unzip', ['taskset', '-c', cpu, 'unzip', '-qq', '-t', data + '/TINY.ZIP']))
wall = {name: [] for name, _ in cases}
used = {name: [] for name, _ in cases}
for _ in range(runs):
    for name, cmd in cases:
        start = time.perf_counter()
        p = subprocess.Popen(cmd, cwd=data, env=env, stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL)
        _, status, usage = os.wait4(p.pid, 0)
        wall[name].append(time.perf_counter() - start)
        used[name].append(usage.ru_utime + usage.ru_stime)
        if os.waitstatus_to_exitcode(status) != 0:
            sys.exit('%s failed' % name)
base_wall = statistics.median(wall['unzip'])
base_used = statistics.median(used['unzip'])
print('%d runs on CPU %s, medians' % (runs, cpu))
for name, _ in cases:
    w, u = statistics.median(wall[name]), statistics.median(used[name])
    print('%-40s wall %6.1f ms (%.3f)  cpu %6.1f ms (%.3f)' %
          (name[-40:], w * 1000, w / base_wall, u * 1000, u / base_used))
PY
