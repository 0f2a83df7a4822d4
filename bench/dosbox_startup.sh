#!/bin/sh
# The cost of running a real DOS program through COMMAND.COM in DOSBox without a display: a
# tiny .COM run with COMMAND /C (work directory, configuration, DOSBox start, the error level
# read back) against DOSBox alone with a configuration that only exits, and a host program run
# by COMMAND.COM. Best and median of several runs, in milliseconds.
set -e
BUILD=$(cd "${1:-build}" && pwd)
RUNS=${RUNS:-10}
COMMAND=$BUILD/zdrive/COMMAND.COM
command -v dosbox >/dev/null || { echo "dosbox is not installed"; exit 1; }
[ -x "$COMMAND" ] || { echo "build $COMMAND first"; exit 1; }
WORK=$(mktemp -d /tmp/kor-bench-dosbox-XXXXXX)
trap 'rm -rf "$WORK"' EXIT
# HELLO.COM prints its command tail and ends with error level 3.
{ printf '\276\201\000\212\016\200\000\060\355\343\011\254'
  printf '\210\302\264\002\315\041\342\367\270\003\114\315\041'; } > "$WORK/HELLO.COM"
printf '#!/bin/sh\necho "$@"\n' > "$WORK/HOST.COM"
chmod +x "$WORK/HOST.COM"
printf '[mixer]\nnosound=true\n[sblaster]\nsbtype=none\n[autoexec]\nexit\n' > "$WORK/exit.conf"
python3 - "$WORK" "$COMMAND" "$RUNS" <<'PY'
import os, subprocess, sys, time
work, command, runs = sys.argv[1], sys.argv[2], int(sys.argv[3])
env = dict(os.environ, KOR_DRIVES="C=" + work, SDL_VIDEODRIVER="dummy",
           SDL_AUDIODRIVER="dummy", DISPLAY="", WAYLAND_DISPLAY="", TMPDIR=work,
           KOR_HOST_PROGRAMS="1")
env.pop("KOR_DOSBOX", None)
def measure(name, argv, expect=None):
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        done = subprocess.run(argv, cwd=work, env=env, stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL)
        times.append((time.perf_counter() - start) * 1000)
        if expect is not None and done.stdout != expect:
            sys.exit("%s: unexpected output %r" % (name, done.stdout))
    times.sort()
    print("%-40s best %6.0f ms   median %6.0f ms" % (name, times[0], times[len(times) // 2]))
measure("DOSBox alone (autoexec: exit)", ["dosbox", "-conf", work + "/exit.conf"])
measure("COMMAND /C HELLO (DOS program, DOSBox)", [command, "/c", "HELLO hi"], b" hi")
measure("COMMAND /C HOST (host program)", [command, "/c", "HOST hi"], b"hi\n")
PY
