#!/bin/sh
# F9 on the Log screen opens the DOS shell with the reminder above the usual prompt; EXIT
# brings the Log screen back, and F10 with Enter ends the program.
# Usage: shell_f9.sh BUILD_DIR
set -u
BUILD=$(cd "${1:?usage: shell_f9.sh BUILD_DIR}" && pwd)
command -v tmux >/dev/null 2>&1 || { echo "shell_f9: tmux is missing"; exit 1; }
[ -x "$BUILD/kor" ] || { echo "shell_f9: $BUILD/kor is missing"; exit 1; }

TMP=$(mktemp -d /tmp/kor_f9_XXXXXX)
SOCK="$TMP/tmux.sock"
T="tmux -S $SOCK"
cleanup() {
    $T kill-server 2>/dev/null
    rm -rf "$TMP"
}
trap cleanup EXIT INT TERM

# The demo drive: C:\PRODIGY with one download.
mkdir -p "$TMP/C/PRODIGY" "$TMP/pkg"
printf 'A small game.\r\n' > "$TMP/pkg/README.TXT"
(cd "$TMP/pkg" && zip -q "$TMP/C/PRODIGY/GAMES.ZIP" README.TXT) || { echo "shell_f9: zip failed"; exit 1; }

cat > "$TMP/run.sh" <<RUN
#!/bin/sh
cd "$TMP/C"
KOR_DRIVES="C=$TMP/C" PROMPT='\$P\$G' TERM=xterm-256color HOME="$TMP" "$BUILD/kor"
echo "rc=\$?" > "$TMP/ended"
sleep 30
RUN
chmod +x "$TMP/run.sh"

fail() {
    echo "shell_f9: $1"
    echo "---- screen ----"
    $T capture-pane -p -t f9 2>/dev/null
    exit 1
}

# Waits up to 10 s for a text on the screen.
wait_for() {
    i=0
    while [ $i -lt 100 ]; do
        if $T capture-pane -p -t f9 2>/dev/null | grep -F -q -- "$1"; then
            return 0
        fi
        sleep 0.1
        i=$((i + 1))
    done
    return 1
}

wait_gone() {
    i=0
    while [ $i -lt 100 ]; do
        if ! $T capture-pane -p -t f9 2>/dev/null | grep -F -q -- "$1"; then
            return 0
        fi
        sleep 0.1
        i=$((i + 1))
    done
    return 1
}

$T new-session -d -s f9 -x 80 -y 25 "$TMP/run.sh" || fail "tmux did not start"

# The title screen shows; Enter leads on to the Log screen.
wait_for "Korvent" || fail "the title screen did not show"
sleep 0.3
$T send-keys -t f9 Enter
wait_for "GAMES" || fail "the Log screen with the download did not show"
wait_for "DOS" || fail "the function-key bar did not show"
before=$($T capture-pane -p -t f9)

$T send-keys -t f9 F9
wait_for "Type Exit to return to KOR" || fail "the shell's reminder did not show"
# The reminder stands on a line of its own, the usual prompt below it.
$T capture-pane -p -t f9 | grep -A1 -F "Type Exit to return to KOR" | tail -1 | grep -q '^C:\\.*>' \
    || fail "the usual prompt is not below the reminder"

$T send-keys -t f9 "exit" Enter
wait_gone "Type Exit to return to KOR" || fail "EXIT did not leave the shell"
wait_for "GAMES" || fail "the Log screen did not come back"
after=$($T capture-pane -p -t f9)
[ "$before" = "$after" ] || fail "the Log screen came back changed"

$T send-keys -t f9 F10
sleep 0.5
$T send-keys -t f9 Enter
i=0
while [ ! -f "$TMP/ended" ] && [ $i -lt 100 ]; do
    sleep 0.1
    i=$((i + 1))
done
[ -f "$TMP/ended" ] || fail "F10 and Enter did not end the program"
grep -q '^rc=0$' "$TMP/ended" || fail "the program ended with $(cat "$TMP/ended")"
echo "shell_f9: passed"
exit 0
