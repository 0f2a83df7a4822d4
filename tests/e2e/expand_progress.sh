#!/bin/sh
# A slow PKUNZIP shows its progress under the quick message: a PKUNZIP.EXE beside the PRODIGY
# directory reports progress on its channel for a while, then hands over to the real one. The
# box gains a bar and the percentage; the expansion then ends as usual.
set -u
. "$(dirname "$0")/lib/harness.sh" "$1"
# The packages only: what a run of the demo drive left in PRODIGY (its log) stays out.
mkdir -p "$WORK/PRODIGY"
cp "$BUILD"/demo/PRODIGY/*.ZIP "$WORK/PRODIGY/"
cat > "$WORK/PRODIGY/PKUNZIP.EXE" <<SCRIPT
#!/bin/bash
fd=\${KOR_PROGRESS%% *}
if [ "\$1" = -T ]; then
    for i in 0 10 20 30 40 50 60 70 80 90 100; do echo "\$i 100" >&\$fd; sleep 0.2; done
fi
exec "$BUILD/zdrive/PKUNZIP.EXE" "\$@"
SCRIPT
chmod +x "$WORK/PRODIGY/PKUNZIP.EXE"

start_kor KOR_HOST_PROGRAMS=1
wait_for "Press Enter to continue"
tmux send-keys -t $SESSION Enter
wait_for "GAMEPACK"
tmux send-keys -t $SESSION G
tmux send-keys -t $SESSION Enter
wait_for "Yes: Expand Now     No: Change Dir     Cancel"
tmux send-keys -t $SESSION Enter
wait_for "Preparing to expand GAMEPACK"
# The box's blank row under the text takes the bar (full blocks, drawn as blanks in their
# colour, over light shade: 25 cells under the 30-character text) and the percentage; the
# solid frame is blanks in its colour too.
wait_for "      Preparing to expand GAMEPACK      "
wait_for "      [ ░]\{25\}  *[1-9][0-9]*%     "
wait_for "GAMEPACK has been expanded into C:.GAMEPACK."
[ -f "$WORK/GAMEPACK/LEVELS/LEVEL1.TXT" ] || fail "the package was not expanded"
screen | grep -q "%" && fail "the progress line stayed on the screen"
tmux send-keys -t $SESSION Enter
wait_for "Do you want to see the contents of the package GAMEPACK now?"
tmux send-keys -t $SESSION N
wait_for "Expanded ->   C:.GAMEPACK"
tmux send-keys -t $SESSION F10
wait_for "Exit Korvent Download Manager?"
tmux send-keys -t $SESSION Enter
wait_for "EXIT=0"
echo "PASS"
