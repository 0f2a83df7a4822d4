#!/bin/sh
# Runs build/kor in a real pseudo-terminal (tmux, 80x25) on a copy of the demo drive: Enter on
# GAMEPACK, the suggested directory accepted, the package expanded by the real PKUNZIP, the ZIP
# kept, and Yes shows the package on the Explore screen; the log file records the expansion.
set -u
. "$(dirname "$0")/lib/harness.sh" "$1"
# The packages only: what a run of the demo drive left in PRODIGY (its log) stays out.
mkdir -p "$WORK/PRODIGY"
cp "$BUILD"/demo/PRODIGY/*.ZIP "$WORK/PRODIGY/"

start_kor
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
