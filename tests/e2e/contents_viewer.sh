#!/bin/sh
# Runs build/kor in a real pseudo-terminal (tmux, 80x25): F3 on the Log screen shows the
# Contents screen with the archive's listing in the viewer; F6 zooms it, the search finds a
# listed name, Esc returns to the Log screen.
set -u
. "$(dirname "$0")/lib/harness.sh" "$1"
copy_demo_zips

start_kor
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
