#!/bin/sh
# Batch files that would take all memory without DOS's limits, run by COMMAND.COM: the time
# each takes to stop and the most memory it held (peak resident size, from GNU time). A batch
# file that CALLs itself and one that starts COMMAND /C on itself stop at the nesting limits;
# the doubling SET loop stops growing at the line length and runs on, as on DOS, until Ctrl-C
# (sent after one second, answered Y). A batch file of 20,000 lines shows the cost of reading
# each line from the file as it runs. Usage: bench/hostile_batches.sh [build-dir]
set -e
BUILD=$(cd "${1:-build}" && pwd)
COMMAND=$BUILD/zdrive/COMMAND.COM
[ -x "$COMMAND" ] || { echo "build $COMMAND first"; exit 1; }
[ -x /usr/bin/time ] || { echo "GNU time is needed (the Debian package time)"; exit 1; }
WORK=$(mktemp -d "${TMPDIR:-/tmp}/kor-bench-batch.XXXXXX")
trap 'rm -rf "$WORK"' EXIT INT TERM
cd "$WORK"
printf '@ECHO OFF\r\nCALL %%0\r\n' > SELF.BAT
printf '@ECHO OFF\r\nZ:\\COMMAND.COM /C %%0\r\n' > SHELL.BAT
printf '@ECHO OFF\r\nSET X=A\r\n:L\r\nSET X=%%X%%%%X%%\r\nGOTO L\r\n' > DOUBLE.BAT
{ printf '@ECHO OFF\r\n'; seq -f 'REM line %g\r' 20000; } > LONG.BAT
printf 'Y' > Y.TXT
export KOR_DRIVES="C=$WORK"
unset KOR_DOSENV KOR_DOSDIRS KOR_COMMAND_DEPTH KOR

# measure TITLE BATCH [SECONDS before Ctrl-C]
measure() {
    /usr/bin/time -o time.txt -f '%e %M' "$COMMAND" /c "$2" <Y.TXT >/dev/null 2>err.txt &
    if [ -n "${3:-}" ]; then
        sleep "$3"
        pkill -INT -P $! 2>/dev/null || true
    fi
    wait $! || true
    set -- "$1" $(tail -n 1 time.txt)
    printf '%-34s %6s s  %6.1f MB  %s\n' "$1" "$2" "$(echo "$3" | awk '{print $1 / 1024}')" \
        "$(head -n 1 err.txt)"
}
measure "CALL of itself" SELF
measure "COMMAND /C of itself (8 deep)" SHELL
measure "doubling SET, Ctrl-C after 1 s" DOUBLE 1
measure "20,000 lines of REM" LONG
