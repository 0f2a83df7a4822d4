#!/bin/sh
# The terminal goes away while a child has it: build/kor runs in a pseudo-terminal under a
# shell that stays its session leader (as `sh -c` or a login shell that passes no SIGHUP on),
# the DOS shell (F9) has the terminal's foreground, and the terminal's other side is closed.
# The hang-up ends the DOS shell; KOR, which got no SIGHUP, must end within 3 s instead of
# reading end-of-file for ever, with the log intact and no temporary file left.
# Usage: terminal_hangup.sh BUILD_DIR
set -u
BUILD=$(cd "${1:?usage: terminal_hangup.sh BUILD_DIR}" && pwd)
WORK=$(mktemp -d /tmp/kor-hangup-XXXXXX)
trap 'rm -rf "$WORK"' EXIT
mkdir -p "$WORK/C/PRODIGY" "$WORK/pkg" "$WORK/tmp"
printf 'A small game.\r\n' > "$WORK/pkg/README.TXT"
(cd "$WORK/pkg" && zip -q "$WORK/C/PRODIGY/GAMES.ZIP" README.TXT) || { echo "FAIL: zip"; exit 1; }

python3 - "$BUILD" "$WORK" <<'PY'
import fcntl, os, pty, select, signal, struct, sys, termios, time

build, work = sys.argv[1], sys.argv[2]
pid_file = os.path.join(work, "kor.pid")
env = {k: v for k, v in os.environ.items() if not k.startswith("KOR")}
env.update(KOR_DRIVES="C=" + work + "/C", TERM="xterm-256color", HOME=work,
           TMPDIR=work + "/tmp", DISPLAY="", WAYLAND_DISPLAY="")
env.pop("PROMPT", None)

pid, master = pty.fork()
if pid == 0:
    fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
    os.chdir(work + "/C")
    # The outer shell stays the session leader; the inner one becomes KOR, naming its pid.
    inner = "echo \\$\\$ > '%s'; exec '%s/kor'" % (pid_file, build)
    os.execve("/bin/sh", ["sh", "-c", "sh -c \"%s\"; :" % inner], env)

screen = b""
def wait_for(text, seconds=10):
    global screen
    end = time.time() + seconds
    while time.time() < end:
        if text in screen:
            return
        ready, _, _ = select.select([master], [], [], 0.1)
        if ready:
            try:
                screen += os.read(master, 65536)
            except OSError:
                break
    sys.exit("FAIL: waited for %r" % text)

def gone(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] == "Z"
    except OSError:
        return True

wait_for(b"Press Enter to continue")
time.sleep(0.3)
os.write(master, b"\r")
wait_for(b"GAMES")
kor = int(open(pid_file).read())
screen = b""
os.write(master, b"\x1b[20~")  # F9
wait_for(b"Type Exit to return to KOR")
os.close(master)
end = time.time() + 3
while time.time() < end and not gone(kor):
    time.sleep(0.05)
if not gone(kor):
    os.kill(kor, signal.SIGKILL)
    sys.exit("FAIL: KOR still ran 3 s after its terminal went away")
left = os.listdir(work + "/tmp")
if left:
    sys.exit("FAIL: temporary files were left: %s" % left)
log = os.path.join(work, "C/PRODIGY/LOG/KORVENT.LOG")
if not os.path.exists(log) or b"GAMES" not in open(log, "rb").read():
    sys.exit("FAIL: the log lost its entry")
PY
rc=$?
[ $rc -eq 0 ] && echo "PASS"
exit $rc
