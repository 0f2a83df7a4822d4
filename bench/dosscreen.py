# The DOS screen in the terminal, measured on COMMAND.COM in a pseudo-terminal (80x25, no
# display) with the tests' own DOS programs:
# - a frame's change in DOSBox (the hook's trace of each frame it hands over) to the first
#   bytes on the terminal, over keys that each change one cell (ONECELL.COM): median and worst;
# - the bytes written to the terminal for that one-cell change;
# - a program idle at its prompt with a blinking cursor (KEYS.COM): the command processor's CPU
#   as a share of one core, and DOSBox's own with and without the hook;
# - the start of a run: COMMAND /C of a program that ends at once, against DOSBox alone.
# Usage: python3 dosscreen.py BUILD WORK
import os, pty, select, statistics, subprocess, sys, time, fcntl, termios, struct

build, work = sys.argv[1], sys.argv[2]
command = os.path.join(build, "zdrive", "COMMAND.COM")
hook = os.path.join(build, "zdrive", "DOSHOOK.SO")
trace = os.path.join(work, "trace.txt")
for name in ("ONECELL.COM", "KEYS.COM", "DONE.COM"):
    subprocess.run(["cp", os.path.join(build, "dosprogs", name), work], check=True)
env = dict(os.environ, KOR_DRIVES="C=" + work, DISPLAY="", WAYLAND_DISPLAY="", TMPDIR=work,
           TERM="xterm-256color", KOR_DOSBOX_HOOK_TRACE=trace)
for name in ("KOR_DOSBOX", "TMUX", "COLORTERM"):
    env.pop(name, None)


def start(program):
    pid, fd = pty.fork()
    if pid == 0:
        os.chdir(work)
        os.execve(command, [command, "/c", program], env)
    fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
    return pid, fd


def read_for(fd, seconds):
    """Bytes until nothing came for `seconds`; with the time of the first."""
    data, first = b"", None
    while True:
        ready, _, _ = select.select([fd], [], [], seconds)
        if not ready:
            return data, first
        try:
            chunk = os.read(fd, 65536)
        except OSError:
            return data, first
        if not chunk:
            return data, first
        if first is None:
            first = time.monotonic_ns()
        data += chunk


def cpu_ticks(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])


def dosbox_child(pid):
    for _ in range(100):
        try:
            with open("/proc/%d/task/%d/children" % (pid, pid)) as f:
                kids = f.read().split()
            if kids:
                return int(kids[0])
        except OSError:
            pass
        time.sleep(0.05)
    return None


def wait_end(pid, fd):
    read_for(fd, 0.2)
    os.waitpid(pid, 0)
    os.close(fd)


# Frame to terminal, and bytes for one cell.
if os.path.exists(trace):
    os.unlink(trace)
pid, fd = start("ONECELL")
read_for(fd, 4.0)  # DOSBox's start and the notice of the end key, gone after 3 s
latencies, sizes = [], []
for i in range(40):
    read_for(fd, 0.05)
    sent = time.monotonic_ns()
    os.write(fd, b"a")
    data, first = read_for(fd, 0.15)
    with open(trace) as f:
        frames = [int(line) for line in f if line.strip()]
    after = [t for t in frames if t >= sent]
    if first is None or not after:
        continue
    latencies.append((first - after[0]) / 1e6)
    sizes.append(len(data))
os.write(fd, b"\x1b")
wait_end(pid, fd)
if latencies:
    print("frame change to terminal        median %6.1f ms   worst %6.1f ms   (%d changes)" %
          (statistics.median(latencies), max(latencies), len(latencies)))
    print("bytes for a one-cell change     median %6d      worst %6d" %
          (statistics.median(sizes), max(sizes)))
else:
    print("frame change to terminal: no frames measured")

# Idle at a prompt.
hz = os.sysconf("SC_CLK_TCK")
pid, fd = start("KEYS")
box = dosbox_child(pid)
read_for(fd, 4.0)
c0, d0, t0 = cpu_ticks(pid), cpu_ticks(box), time.monotonic()
read_for(fd, 5.0)
c1, d1, t1 = cpu_ticks(pid), cpu_ticks(box), time.monotonic()
os.write(fd, b"q")
wait_end(pid, fd)
print("idle: command processor         %5.1f %% of a core" % (100.0 * (c1 - c0) / hz / (t1 - t0)))
print("idle: DOSBox with the hook      %5.1f %% of a core" % (100.0 * (d1 - d0) / hz / (t1 - t0)))
conf = os.path.join(work, "plain.conf")
with open(conf, "w") as f:
    f.write("[sdl]\noutput=surface\n[render]\nscaler=none\n[mixer]\nnosound=true\n"
            "[autoexec]\nMOUNT C \"%s\" > NUL\nC:\nKEYS\nEXIT\n" % work)
plain_env = dict(env, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy")
plain = subprocess.Popen(["dosbox", "-conf", conf], env=plain_env, stdout=subprocess.DEVNULL,
                         stderr=subprocess.DEVNULL)
time.sleep(4.0)
d0, t0 = cpu_ticks(plain.pid), time.monotonic()
time.sleep(5.0)
d1, t1 = cpu_ticks(plain.pid), time.monotonic()
plain.kill()
plain.wait()
print("idle: DOSBox without the hook   %5.1f %% of a core" % (100.0 * (d1 - d0) / hz / (t1 - t0)))

# Start of a run.
exit_conf = os.path.join(work, "exit.conf")
with open(exit_conf, "w") as f:
    f.write("[mixer]\nnosound=true\n[sblaster]\nsbtype=none\n[autoexec]\nexit\n")


def timed(argv, with_pty):
    times = []
    for _ in range(8):
        begin = time.perf_counter()
        if with_pty:
            pid, fd = pty.fork()
            if pid == 0:
                os.chdir(work)
                os.execve(argv[0], argv, env)
            while True:
                try:
                    if not os.read(fd, 65536):
                        break
                except OSError:
                    break
            os.waitpid(pid, 0)
            os.close(fd)
        else:
            subprocess.run(argv, cwd=work, env=dict(env, SDL_VIDEODRIVER="dummy",
                                                    SDL_AUDIODRIVER="dummy"),
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        times.append((time.perf_counter() - begin) * 1000)
    return statistics.median(times)


alone = timed(["dosbox", "-conf", exit_conf], False)
piped = timed([command, "/c", "DONE"], False)
shown = timed([command, "/c", "DONE"], True)
print("run: DOSBox alone               median %6.0f ms" % alone)
print("run: COMMAND /C DONE, no tty    median %6.0f ms   (+%d ms)" % (piped, piped - alone))
print("run: COMMAND /C DONE, terminal  median %6.0f ms   (+%d ms)" % (shown, shown - alone))
