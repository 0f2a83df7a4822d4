#!/bin/sh
# DOS programs with their screen in the terminal (tmux, 80x25, no display). From the Explore
# screen: Enter on the demo's COLORS.COM shows its box in its colours, a key answers it, its last
# screen stays with "Press a key to continue...", and a key brings the Explore screen back. Then
# the command processor alone: KEYS.COM echoes the scan and character codes of F-keys, arrows,
# Alt and Ctrl letters (and Ctrl-F9, not DOSBox's own) and ends on q with its error level;
# BARS.COM's graphics show as bars, and Ctrl-] ends it.
set -u
. "$(dirname "$0")/lib/harness.sh" "$1"
command -v dosbox >/dev/null || { echo "SKIP: dosbox is not installed"; exit 0; }
[ -f "$BUILD/zdrive/DOSFONT.BIN" ] || { echo "SKIP: DOSBox's fonts were not learned"; exit 0; }

mkdir -p "$WORK/PRODIGY"
cp -p "$BUILD/demo/PRODIGY/DOSDEMO.ZIP" "$WORK/PRODIGY/"
start_kor DISPLAY= WAYLAND_DISPLAY= TMPDIR=$WORK
wait_for "Press Enter to continue"
tmux send-keys -t $SESSION Enter
wait_for " DOSDEMO "
tmux send-keys -t $SESSION Enter
wait_for "Yes: Expand Now     No: Change Dir     Cancel"
tmux send-keys -t $SESSION Enter
wait_for "Keep     Move     Delete"
tmux send-keys -t $SESSION Enter
wait_for "Do you want to see the contents of the package DOSDEMO now?"
tmux send-keys -t $SESSION Enter
wait_for "Exploring Expanded Program"
wait_for "COLORS.COM"
tmux send-keys -t $SESSION c
wait_for "Contents of file C:.DOSDEMO.COLORS.COM"
tmux send-keys -t $SESSION Enter
wait_for "Do you want to run COLORS now?"
tmux send-keys -t $SESSION Enter
wait_for "KOR runs DOS programs"
wait_for "Ctrl-] ends the DOS program at once"
screen | grep -q "║  This screen is drawn by a DOS       ║" || fail "the box's characters"
# Yellow on blue for the box, bright white for its title (tmux writes only changes of colour).
colours=$(tmux capture-pane -e -p -t $SESSION)
printf '%s' "$colours" | sed -n 7,8p | grep -q "38;5;227m" || fail "the box in yellow"
printf '%s' "$colours" | sed -n 8p | grep -q "38;5;231mKOR" || fail "the title in bright white"
printf '%s' "$colours" | head -1 | grep -q "48;5;19m" || fail "the blue screen"
# The cursor blinks in DOSBox: it is where the program put it once it has been seen.
i=0
until [ "$(tmux display -p -t $SESSION '#{cursor_x},#{cursor_y}')" = "48,15" ]; do
    sleep 0.1; i=$((i + 1)); [ $i -lt 30 ] || fail "the cursor where the program put it"
done
tmux send-keys -t $SESSION x
wait_for "Press a key to continue..."
screen | grep -q "KOR runs DOS programs" || fail "the last screen stays"
tmux send-keys -t $SESSION x
wait_for "Exploring Expanded Program"
wait_for "COLORS.DOC"
tmux kill-session -t $SESSION

cp "$BUILD/dosprogs/KEYS.COM" "$BUILD/dosprogs/BARS.COM" "$WORK/"
tmux new-session -d -s $SESSION -x 80 -y 25 \
    "cd $WORK && env -u KOR KOR_DRIVES=C=$WORK TERM=xterm-256color DISPLAY= WAYLAND_DISPLAY= \
     TMPDIR=$WORK $BUILD/zdrive/COMMAND.COM /c KEYS; echo EXIT=\$?; sleep 30"
wait_for "Ctrl-] ends"
tmux send-keys -t $SESSION F1
wait_for "scan 3B char 00"
tmux send-keys -t $SESSION Up
wait_for "scan 48 char E0"
tmux send-keys -t $SESSION M-x
wait_for "scan 2D char 00"
tmux send-keys -t $SESSION C-a
wait_for "scan 1E char 01"
tmux send-keys -t $SESSION A
wait_for "scan 1E char 41"
tmux send-keys -t $SESSION F12 DC NPage Tab BSpace
wait_for "scan 86 char 00"
wait_for "scan 53 char E0"
wait_for "scan 51 char E0"
wait_for "scan 0F char 09"
wait_for "scan 0E char 08"
# Ctrl-F9 would end DOSBox itself were its hot keys bound.
tmux send-keys -t $SESSION C-F9
wait_for "scan 66 char 00"
tmux send-keys -t $SESSION q
wait_for "scan 10 char 71"
wait_for "EXIT=7"
# The last screen's cursor is the program's, so what follows starts on the line after.
[ "$(screen_row 11)" = "scan 10 char 71" ] && [ "$(screen_row 12)" = "EXIT=7" ] ||
    fail "what follows the program comes after its last line"
tmux kill-session -t $SESSION

tmux new-session -d -s $SESSION -x 80 -y 25 \
    "cd $WORK && env -u KOR KOR_DRIVES=C=$WORK TERM=xterm-256color DISPLAY= WAYLAND_DISPLAY= \
     TMPDIR=$WORK $BUILD/zdrive/COMMAND.COM /c BARS; echo EXIT=\$?; sleep 30"
wait_for "Ctrl-] ends"
sleep 1
# Eight bars across a row in the middle: blue, green, cyan, red, magenta, brown, yellow, white.
row=$(tmux capture-pane -e -p -t $SESSION | sed -n 12p)
colours=$(printf '%s' "$row" | grep -o '4[8];5;[0-9]*m' | sort -u | wc -l)
[ "$colours" -ge 8 ] || fail "eight bars in their colours ($colours colours: $row)"
# KOR's own key ends the program at once.
tmux send-keys -t $SESSION C-]
wait_for "The DOS program was stopped."
wait_for "EXIT=255"
echo "PASS"
