#!/bin/sh
# Runs build/kor in a real pseudo-terminal (tmux, 80x25) over an expanded package recorded in
# KORVENT.LOG: Enter on the Log screen opens the Explore screen; the file list is in its order,
# the viewer takes the focus for a document, a subdirectory is entered and left again, a program
# runs with options, a file is printed, and Esc returns to the Log screen.
set -u
. "$(dirname "$0")/lib/harness.sh" "$1"

mkdir -p "$WORK/PRODIGY/LOG" "$WORK/GAMES/SUB"
printf 'How to play\r\nPress the keys.\r\n' > "$WORK/GAMES/GAME.DOC"
printf 'Read me first\r\n' > "$WORK/GAMES/README"
printf 'Inner text\r\n' > "$WORK/GAMES/SUB/INNER.TXT"
printf 'payload' > "$WORK/GAMES/DATA.DAT"
cat > "$WORK/GAMES/SETUP.EXE" <<EOF
#!/bin/sh
echo "Setup options: \$*"
echo "\$*" > "$WORK/args.txt"
EOF
chmod +x "$WORK/GAMES/SETUP.EXE"
# One expanded entry, GAMES in C:\GAMES (state 2), its archive gone: a 78-byte header and one
# 176-byte record.
python3 - "$WORK/PRODIGY/LOG/KORVENT.LOG" <<'EOF'
import struct, sys
header = bytes([0xAA, 0x00, 0x11, 0xFF]) + b"1.1\0" + b"KOR Log File Version 2.0\0"
header = header.ljust(78, b"\0")
record = struct.pack("<12s6si69shhh79s", b"GAMES", b"071593", 4096, b"C:\\GAMES", 2, 0, 1, b"*")
assert len(record) == 176
open(sys.argv[1], "wb").write(header + record)
EOF

start_kor KOR_PRN=$WORK/printer.out KOR_HOST_PROGRAMS=1
wait_for "Press Enter to continue"
tmux send-keys -t $SESSION Enter
wait_for "Downloaded Program Log"
wait_for "GAMES"
tmux send-keys -t $SESSION Enter
wait_for "Exploring Expanded Program"
wait_for "C:.GAMES."
screen_row 2 | grep -q "GAME.DOC        1K" || fail "documentation first"
screen_row 3 | grep -q "README" || fail "README second"
screen_row 4 | grep -q "SETUP.EXE" || fail "programs next"
screen_row 5 | grep -q "DATA.DAT" || fail "other files next"
screen_row 6 | grep -q "\[SUB\]" || fail "subdirectories last"
wait_for "Contents of file C:.GAMES.GAME.DOC"
wait_for "F9 Use DOS"

# The document is read in the viewer; Tab brings the focus back.
tmux send-keys -t $SESSION Tab
wait_for "F5 Search"
tmux send-keys -t $SESSION Tab
wait_for "F9 Use DOS"

# Into the subdirectory and back up.
tmux send-keys -t $SESSION '['
wait_for "This is a subdirectory."
tmux send-keys -t $SESSION Enter
wait_for "C:.GAMES.SUB."
screen_row 2 | grep -q "\[.Previous.\]" || fail "[.Previous.] first"
tmux send-keys -t $SESSION Enter
wait_for "GAME.DOC"
screen_row 1 | grep -q "C:.GAMES.═" || fail "back in the package's directory"

# The program with options.
tmux send-keys -t $SESSION s
wait_for "Contents of file C:.GAMES.SETUP.EXE (Binary) (Executable)"
tmux send-keys -t $SESSION Enter
wait_for "Do you want to run SETUP now?"
tmux send-keys -t $SESSION S
wait_for "Enter the command line options you want to use,"
tmux send-keys -t $SESSION " /M" Enter
wait_for "Setup options: /M"
wait_for "Press a key to continue..."
tmux send-keys -t $SESSION q
wait_for "Exploring Expanded Program"
[ "$(cat "$WORK/args.txt")" = "/M" ] || fail "the options reached the program"

# Printing README.
tmux send-keys -t $SESSION r
wait_for "Contents of file C:.GAMES.README"
tmux send-keys -t $SESSION F4
wait_for "Are you sure you want to print file README?"
tmux send-keys -t $SESSION Enter
wait_for "Please make sure the printer is ready."
tmux send-keys -t $SESSION Enter
i=0
while [ ! -s "$WORK/printer.out" ] && [ $i -lt 50 ]; do sleep 0.1; i=$((i + 1)); done
printf 'Read me first\r\n\f' | cmp -s - "$WORK/printer.out" || fail "the printer got the file and a form feed"

tmux send-keys -t $SESSION Escape
wait_for "Downloaded Program Log"
tmux send-keys -t $SESSION F10
wait_for "Exit Korvent Download Manager?"
tmux send-keys -t $SESSION Enter
wait_for "EXIT=0"
echo "PASS"
