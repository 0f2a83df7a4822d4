#!/bin/sh
# A DOS program's output reaches the terminal as DOS console output, and keys typed while it
# runs without a keyboard are dropped: WAITKEY.COM writes a code page 437 box and shades, a
# cursor position query (ESC [ 6 n) and a title sequence, then waits for a key it never gets
# and is stopped. Its box and shades show as the terminal's characters, the title is not set,
# nothing of the query's answer shows, and "Press a key to continue..." waits for a key typed
# after it (the one typed during the run is gone).
set -u
. "$(dirname "$0")/lib/harness.sh" "$1"
command -v dosbox >/dev/null || { echo "SKIP: dosbox is not installed"; exit 0; }

mkdir -p "$WORK/PRODIGY/LOG" "$WORK/GAMES"
printf 'How to play\r\n' > "$WORK/GAMES/GAME.DOC"
# mov dx,msg; mov ah,9; int 21h; mov ah,8; int 21h; mov ax,4C00h; int 21h; msg: ...$
{ printf '\272\020\001\264\011\315\041\264\010\315\041\270\000\114\315\041'
  printf '\311\315\273\040\142\157\170\015\012\033\133\066\156\033\135\060'
  printf '\073\157\167\156\145\144\007\260\261\262\040\163\150\141\144\145'
  printf '\015\012\044'; } > "$WORK/GAMES/WAITKEY.COM"
python3 - "$WORK/PRODIGY/LOG/KORVENT.LOG" <<'PY'
import struct, sys
header = bytes([0xAA, 0x00, 0x11, 0xFF]) + b"1.1\0" + b"KOR Log File Version 2.0\0"
header = header.ljust(78, b"\0")
record = struct.pack("<12s6si69shhh79s", b"GAMES", b"071593", 4096, b"C:\\GAMES", 2, 0, 1, b"*")
open(sys.argv[1], "wb").write(header + record)
PY

start_kor DISPLAY= WAYLAND_DISPLAY= TMPDIR=$WORK KOR_DOSBOX_TIMEOUT=3
wait_for "Press Enter to continue"
tmux send-keys -t $SESSION Enter
wait_for "Downloaded Program Log"
tmux send-keys -t $SESSION Enter
wait_for "Exploring Expanded Program"
tmux send-keys -t $SESSION w
wait_for "Contents of file C:.GAMES.WAITKEY.COM"
tmux send-keys -t $SESSION Enter
wait_for "Do you want to run WAITKEY now?"
tmux send-keys -t $SESSION Y
wait_for "^WAITKEY"
# Typed while the program runs: it has no keyboard, so these keys are its and go with it.
tmux send-keys -t $SESSION x y
wait_for "Press a key to continue..."
screen | grep -q "╔═╗ box" || fail "code page 437 shows as the terminal's characters"
screen | grep -q "^░▒▓ shade" || fail "shades show as the terminal's characters"
screen | grep -q "\[[0-9]*;[0-9]*R" && fail "no cursor position answer shows"
[ "$(tmux display-message -p -t $SESSION '#{pane_title}')" = owned ] && fail "the title is not set"
sleep 1
screen | grep -q "Press a key to continue..." || fail "the key typed during the run was dropped"
tmux send-keys -t $SESSION q
wait_for "Exploring Expanded Program"

tmux send-keys -t $SESSION Escape
wait_for "Downloaded Program Log"
tmux send-keys -t $SESSION F10
wait_for "Exit Korvent Download Manager?"
tmux send-keys -t $SESSION Enter
wait_for "EXIT=0"
echo "PASS"
