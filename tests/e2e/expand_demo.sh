#!/bin/sh
# Runs build/kor in a real pseudo-terminal (tmux, 80x25) on a copy of the demo drive: Enter on
# GAMEPACK, the suggested directory accepted, the package expanded by the real PKUNZIP, the ZIP
# kept, and Yes shows the package on the Explore screen; the log file records the expansion.
set -u
BUILD=$(cd "$1" && pwd)
WORK=$(mktemp -d /tmp/kor-e2e-XXXXXX)
SESSION=kor-e2e-$$
trap 'tmux kill-session -t $SESSION 2>/dev/null; rm -rf "$WORK"' EXIT
cp -r "$BUILD"/demo/PRODIGY "$WORK/"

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
wait_for "GAMEPACK"
tmux send-keys -t $SESSION G
tmux send-keys -t $SESSION Enter
wait_for "GAMEPACK must be expanded before you can use it."
wait_for "Do you want to name the new directory C:.GAMEPACK?"
wait_for "Yes: Expand Now     No: Change Dir     Cancel"
tmux send-keys -t $SESSION Enter
wait_for "GAMEPACK has been expanded into C:.GAMEPACK."
wait_for "Keep     Move     Delete"
tmux capture-pane -p -t $SESSION | grep -q "GAMEPACK 12/../..     2K  Expanded ->   C:.GAMEPACK" \
    || tmux capture-pane -p -t $SESSION | grep -q "Expanded ->   C:.GAMEPACK" \
    || fail "the entry should show as expanded"
[ -f "$WORK/GAMEPACK/LEVELS/LEVEL1.TXT" ] || fail "the package was not expanded"
tmux send-keys -t $SESSION Enter
wait_for "Do you want to see the contents of the package GAMEPACK now?"
tmux send-keys -t $SESSION Enter
wait_for "Exploring Expanded Program"
wait_for "C:.GAMEPACK.GAME.DOC"
wait_for "\[LEVELS\]"
[ -f "$WORK/PRODIGY/GAMEPACK.ZIP" ] || fail "Keep should leave the ZIP file"
tmux send-keys -t $SESSION F3
wait_for "Downloaded Program Log"
wait_for "Expanded ->   C:.GAMEPACK"
tmux send-keys -t $SESSION F10
wait_for "Exit Korvent Download Manager?"
tmux send-keys -t $SESSION Enter
wait_for "EXIT=0"
grep -q "C:.GAMEPACK" "$WORK/PRODIGY/LOG/KORVENT.LOG" || fail "the log file should record the directory"
echo "PASS"
