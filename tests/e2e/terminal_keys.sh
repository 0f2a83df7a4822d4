#!/bin/sh
# Runs build/kor in tmux (80x25, a 256-colour terminal) and sends the byte strings real
# terminals send: a click on the bar's F1 Help button whose press and release come in one
# read, the keypad's Down in application mode (ESC O r), and an Esc that tmux passed on only
# with the F3 after it (ESC ESC O R). Everything KOR wrote is kept: no full-block glyph, the
# DOS colours as 256-colour values, and never the switch to 8-bit meta.
set -u
. "$(dirname "$0")/lib/harness.sh" "$1"
copy_demo_zips
OUT="$WORK/terminal.out"

# Waits until the list line of that name is drawn highlighted (black on the VGA grey).
wait_highlighted() {
    i=0
    while [ $i -lt 100 ]; do
        tmux capture-pane -e -p -t $SESSION | grep -q -- "48;5;248m $1 " && return 0
        sleep 0.1; i=$((i + 1))
    done
    fail "waited for $1 highlighted"
}
# Sends the bytes (printf's escapes) to KOR in one write.
send_bytes() { tmux send-keys -t $SESSION -l "$(printf "$1")"; }

# script(1) keeps a copy of the output on its way to the terminal.
tmux new-session -d -s $SESSION -x 80 -y 25 \
    "cd $WORK && env -u KOR KOR_DRIVES=C=$WORK TERM=xterm-256color LC_ALL=C.UTF-8 script -q -e -c $BUILD/kor $OUT; echo EXIT=\$?; sleep 30"
wait_for "Press Enter to continue"
tmux send-keys -t $SESSION Enter
wait_for "Downloaded Program Log"
wait_highlighted DOSDEMO

# A quick click on F1 Help (column 3 of the bottom row) with the Log list focused.
send_bytes '\033[<0;3;25M\033[<0;3;25m'
wait_for "(Press Enter or Esc to leave help)"
tmux capture-pane -e -p -t $SESSION | tail -1 | grep -q "48;5;124mF1" && fail "F1 Help stayed drawn pressed"
tmux send-keys -t $SESSION Escape
wait_for " NEWS     04/01/94"
i=0
while screen | grep -q "leave help"; do
    sleep 0.1; i=$((i + 1)); [ $i -lt 50 ] || fail "help did not close"
done

# The keypad's Down in application mode moves the highlight.
send_bytes '\033Or'
wait_highlighted NEWS
send_bytes '\033Ox'
wait_highlighted DOSDEMO

# Esc closes the exit question, and the F3 that came with it opens the listing.
tmux send-keys -t $SESSION F10
wait_for "Exit Korvent Download Manager?"
send_bytes '\033\033OR'
wait_for "FILE CONTENTS"
screen | grep -q "Exit Korvent Download Manager?" && fail "the question stayed open"
tmux send-keys -t $SESSION Escape
wait_for "Downloaded Program Log"

tmux send-keys -t $SESSION F10
wait_for "Exit Korvent Download Manager?"
tmux send-keys -t $SESSION Enter
wait_for "EXIT=0"
grep -q "$(printf '\342\226\210')" "$OUT" && fail "a full-block glyph (U+2588) was written"
grep -q "$(printf '\033\\[?1034h')" "$OUT" && fail "the terminal was switched to 8-bit meta"
# The bar's red on light grey, as the VGA colours' places among the 256.
grep -q "$(printf '\033\\[38;5;124m')" "$OUT" || fail "the VGA red was not sent as a 256-colour value"
grep -q "$(printf '\033\\[48;5;248m')" "$OUT" || fail "the VGA grey was not sent as a 256-colour value"
echo "PASS"
