#!/bin/sh
# Runs a real DOS program from the Explore screen in a pseudo-terminal (tmux, 80x25): Enter on
# HELLO.COM (a few bytes of 8086 code that print their command tail) with options runs it in
# DOSBox without a display; its screen takes the terminal's (so KOR's line with the command is
# replaced by it), its output stays, "Press a key to continue..." follows, and a key brings the
# Explore screen back.
set -u
. "$(dirname "$0")/lib/harness.sh" "$1"
command -v dosbox >/dev/null || { echo "SKIP: dosbox is not installed"; exit 0; }

mkdir -p "$WORK/PRODIGY/LOG" "$WORK/GAMES"
printf 'How to play\r\n' > "$WORK/GAMES/GAME.DOC"
# mov si,81h; mov cl,[80h]; xor ch,ch; jcxz done; next: lodsb; mov dl,al; mov ah,2; int 21h;
# loop next; done: mov ax,4C03h; int 21h
{ printf '\276\201\000\212\016\200\000\060\355\343\011\254'
  printf '\210\302\264\002\315\041\342\367\270\003\114\315\041'; } > "$WORK/GAMES/HELLO.COM"
python3 - "$WORK/PRODIGY/LOG/KORVENT.LOG" <<'PY'
import struct, sys
header = bytes([0xAA, 0x00, 0x11, 0xFF]) + b"1.1\0" + b"KOR Log File Version 2.0\0"
header = header.ljust(78, b"\0")
record = struct.pack("<12s6si69shhh79s", b"GAMES", b"071593", 4096, b"C:\\GAMES", 2, 0, 1, b"*")
open(sys.argv[1], "wb").write(header + record)
PY

start_kor DISPLAY= WAYLAND_DISPLAY= TMPDIR=$WORK
wait_for "Press Enter to continue"
tmux send-keys -t $SESSION Enter
wait_for "Downloaded Program Log"
tmux send-keys -t $SESSION Enter
wait_for "Exploring Expanded Program"
tmux send-keys -t $SESSION h
wait_for "Contents of file C:.GAMES.HELLO.COM"
tmux send-keys -t $SESSION Enter
wait_for "Do you want to run HELLO now?"
tmux send-keys -t $SESSION S
wait_for "Enter the command line options you want to use,"
tmux send-keys -t $SESSION " from DOS" Enter
wait_for "Press a key to continue..."
screen | grep -q "^HELLO from DOS" && fail "the DOS screen replaces KOR's"
screen | grep -q "^ from DOS" || fail "the DOS program's output is shown"
tmux send-keys -t $SESSION q
wait_for "Exploring Expanded Program"
wait_for "HELLO.COM"
ls "$WORK" | grep -q kordosbox && fail "DOSBox's work directory is removed"

tmux send-keys -t $SESSION Escape
wait_for "Downloaded Program Log"
tmux send-keys -t $SESSION F10
wait_for "Exit Korvent Download Manager?"
tmux send-keys -t $SESSION Enter
wait_for "EXIT=0"
echo "PASS"
