#!/bin/sh
# Runs build/kor in a real pseudo-terminal (tmux, 80x25) on the demo drive's downloads: the Log
# screen's lines and status line, moving with the keys, a letter jump, the help box, and Quit.
set -u
. "$(dirname "$0")/lib/harness.sh" "$1"
copy_demo_zips

# Waits until the list line of that name is drawn highlighted (black on light grey: the VGA
# grey's nearest in the 256-colour terminal).
wait_highlighted() {
    i=0
    while [ $i -lt 100 ]; do
        tmux capture-pane -e -p -t $SESSION | grep -q -- "48;5;248m $1 " && return 0
        sleep 0.1; i=$((i + 1))
    done
    fail "waited for $1 highlighted"
}
# The row of the screen (0-24) that holds the text.
row_of() { screen | grep -n -- "$1" | head -1 | cut -d: -f1 | awk '{print $1 - 1}'; }

start_kor
wait_for "Press Enter to continue"
tmux send-keys -t $SESSION Enter
wait_for "Downloaded Program Log"
wait_for "ZIP File Location--> PRODIGY directory."
wait_for " NEWS     04/01/94 .*K  Compressed"
wait_for " TOOLS    11/30/93 .*K  Compressed"
[ "$(row_of 'ZIP File Location')" = 4 ] || fail "status line not on row 4"
[ "$(row_of ' DOSDEMO ')" = 6 ] || fail "newest download not on the first list row"
[ "$(row_of ' NEWS ')" = 7 ] || fail "the next download not on the second list row"
wait_for "F1 Help     F2 Delete   F3 Contents F5 Add to Log"

wait_highlighted DOSDEMO
tmux send-keys -t $SESSION t
wait_highlighted TOOLS
tmux send-keys -t $SESSION Home
wait_highlighted DOSDEMO
tmux send-keys -t $SESSION g
wait_highlighted GAMEPACK
tmux send-keys -t $SESSION End
wait_highlighted TOOLS
tmux send-keys -t $SESSION Up
wait_highlighted KORDEMO

tmux send-keys -t $SESSION F1
wait_for "(Press Enter or Esc to leave help)"
wait_for "This screen lists all the files you have downloaded into the PRODIGY"
tmux send-keys -t $SESSION Escape
i=0
while screen | grep -q "leave help"; do
    sleep 0.1; i=$((i + 1)); [ $i -lt 50 ] || fail "help did not close"
done
wait_for " NEWS     04/01/94"

tmux send-keys -t $SESSION F10
wait_for "Exit Korvent Download Manager?"
tmux send-keys -t $SESSION Enter
wait_for "EXIT=0"
echo "PASS"
