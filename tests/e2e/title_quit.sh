#!/bin/sh
# Runs build/kor in a real pseudo-terminal (tmux, 80x25): the title screen, the Log screen,
# then F10 and Yes; checks the screen at each step and that the terminal comes back.
set -u
BUILD=$(cd "$1" && pwd)
WORK=$(mktemp -d /tmp/kor-e2e-XXXXXX)
SESSION=kor-e2e-$$
trap 'tmux kill-session -t $SESSION 2>/dev/null; rm -rf "$WORK"' EXIT
mkdir -p "$WORK/PRODIGY"
cp "$BUILD"/demo/PRODIGY/*.ZIP "$WORK/PRODIGY/"

fail() { echo "FAIL: $1"; echo "--- screen:"; tmux capture-pane -p -t $SESSION; exit 1; }
wait_for() {
    i=0
    while [ $i -lt 100 ]; do
        tmux capture-pane -p -t $SESSION | grep -q -- "$1" && return 0
        sleep 0.1; i=$((i + 1))
    done
    fail "waited for: $1"
}

tmux new-session -d -s $SESSION -x 80 -y 25 \
    "cd $WORK && env -u KOR KOR_DRIVES=C=$WORK TERM=xterm-256color $BUILD/kor; echo EXIT=\$?; sleep 30"
wait_for "PRESS ANY KEY TO CONTINUE"
wait_for "Press Enter to continue"
tmux send-keys -t $SESSION Enter
wait_for "Downloaded Program Log"
wait_for "NEWS"
wait_for "F10 Quit"
tmux send-keys -t $SESSION F10
wait_for "Exit Korvent Download Manager?"
tmux send-keys -t $SESSION Enter
wait_for "EXIT=0"
tmux capture-pane -p -t $SESSION | grep -q "Downloaded Program Log" && fail "the screen was not cleared"
echo "PASS"
