#!/bin/sh
# Runs build/kor in a real pseudo-terminal (tmux, 80x25): the title screen, the Log screen,
# then F10 and Yes; checks the screen at each step and that the terminal comes back.
set -u
. "$(dirname "$0")/lib/harness.sh" "$1"
copy_demo_zips

start_kor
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
