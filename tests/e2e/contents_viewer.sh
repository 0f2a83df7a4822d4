#!/bin/sh
# Runs build/kor in a real pseudo-terminal (tmux, 80x25): F3 on the Log screen shows the
# Contents screen with the archive's listing in the viewer; F6 zooms it, the search finds a
# listed name, Esc returns to the Log screen.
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
wait_for "Press Enter to continue"
tmux send-keys -t $SESSION Enter
wait_for "Downloaded Program Log"
wait_for "F3 Contents"
tmux send-keys -t $SESSION F3
wait_for "FILE CONTENTS"
wait_for "Contents of file C:.PRODIGY."
wait_for "File Name                 Uncompressed Size (bytes)"
wait_for "F6 Zoom In"
tmux send-keys -t $SESSION F6
wait_for "F6 Zoom Out"
tmux capture-pane -p -t $SESSION | grep -q "FILE CONTENTS" && fail "the zoomed viewer should cover the header"
tmux send-keys -t $SESSION F6
wait_for "FILE CONTENTS"
tmux send-keys -t $SESSION F5
wait_for "Type the word or phrase you're looking for:"
tmux send-keys -t $SESSION "uncompressed" Enter
wait_for "Uncompressed Size"
tmux send-keys -t $SESSION Escape
wait_for "Downloaded Program Log"
tmux send-keys -t $SESSION F10
wait_for "Exit Korvent Download Manager?"
tmux send-keys -t $SESSION Enter
wait_for "EXIT=0"
echo "PASS"
