#!/bin/sh
# A package made on another system holds its program in "Program Files": KOR expands it from the
# Log screen, the Explore screen shows the folder and its files under KOR's DOS names, and Enter
# on GAME.COM runs it in DOSBox's sandbox with a long-named file's DOS name as its option; the
# program prints that file, "Press a key to continue..." follows, and a key brings the Explore
# screen back.
set -u
. "$(dirname "$0")/lib/harness.sh" "$1"
command -v dosbox >/dev/null || { echo "SKIP: dosbox is not installed"; exit 0; }
command -v bwrap >/dev/null || { echo "SKIP: bwrap is not installed"; exit 0; }

mkdir -p "$WORK/PRODIGY" "$WORK/pkg/Program Files"
command -v nasm >/dev/null || { echo "SKIP: nasm is not installed"; exit 0; }
# GAME.COM prints the file named by its option (error level 5 when it cannot open it).
cat > "$WORK/game.asm" <<'ASM'
org 100h
        mov si, 81h
skip:   lodsb
        cmp al, ' '
        je skip
        lea dx, [si - 1]
find:   lodsb
        cmp al, ' '
        ja find
        mov byte [si - 1], 0
        mov ax, 3D00h
        int 21h
        jc fail
        mov bx, ax
        mov ah, 3Fh
        mov cx, 100h
        mov dx, buffer
        int 21h
        mov cx, ax
        mov bx, 1
        mov ah, 40h
        mov dx, buffer
        int 21h
        mov ax, 4C00h
        int 21h
fail:   mov ax, 4C05h
        int 21h
buffer:
ASM
nasm -f bin -o "$WORK/pkg/Program Files/game.com" "$WORK/game.asm" || fail "nasm"
printf 'Read me first\r\n' > "$WORK/pkg/Program Files/Read Me First.txt"
(cd "$WORK/pkg" && zip -qr "$WORK/PRODIGY/LONGGAME.ZIP" "Program Files") || fail "zip"
rm -rf "$WORK/pkg"

start_kor DISPLAY= WAYLAND_DISPLAY= TMPDIR=$WORK
wait_for "Press Enter to continue"
tmux send-keys -t $SESSION Enter
wait_for "LONGGAME"
tmux send-keys -t $SESSION Enter
wait_for "Do you want to name the new directory"
tmux send-keys -t $SESSION y
wait_for "is no longer needed"
tmux send-keys -t $SESSION k
wait_for "Do you want to see the contents"
tmux send-keys -t $SESSION y
wait_for "Exploring Expanded Program"
wait_for "\[PRO~4E1D\]"
tmux send-keys -t $SESSION Enter
wait_for "GAME.COM"
name=$(screen | grep -o 'REA~[A-Z0-9]*\.TXT' | head -1)
[ -n "$name" ] || fail "the long-named text file shows under a DOS name"
tmux send-keys -t $SESSION g
wait_for "Contents of file C:.LONGGAME.PRO~4E1D.GAME.COM"
tmux send-keys -t $SESSION Enter
wait_for "Do you want to run GAME now?"
tmux send-keys -t $SESSION S
wait_for "Enter the command line options you want to use,"
tmux send-keys -t $SESSION " $name" Enter
wait_for "Press a key to continue..."
screen | grep -q "^Read me first" || fail "the program ran from Program Files and read $name"
tmux send-keys -t $SESSION q
wait_for "Exploring Expanded Program"
ls "$WORK" | grep -q kordosbox && fail "DOSBox's work directory is removed"

tmux send-keys -t $SESSION F10
wait_for "Exit Korvent Download Manager?"
tmux send-keys -t $SESSION Enter
wait_for "EXIT=0"
echo "PASS"
