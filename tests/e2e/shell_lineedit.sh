#!/bin/sh
# The interactive shell's line editor on a real terminal (tmux, 80x25): a line longer than the
# screen's width wraps and is edited in place, the cursor stands where the keys put it (also at
# the right margin), a shorter recalled line leaves no rest of a longer one, and EXIT leaves the
# terminal as it was.
# Usage: shell_lineedit.sh BUILD_DIR
set -u
BUILD=$(cd "${1:?usage: shell_lineedit.sh BUILD_DIR}" && pwd)
command -v tmux >/dev/null 2>&1 || { echo "shell_lineedit: tmux is missing"; exit 1; }
[ -x "$BUILD/zdrive/COMMAND.COM" ] || { echo "shell_lineedit: COMMAND.COM is missing"; exit 1; }

TMP=$(mktemp -d /tmp/kor_lineedit_XXXXXX)
SOCK="$TMP/tmux.sock"
T="tmux -S $SOCK"
cleanup() {
    $T kill-server 2>/dev/null
    rm -rf "$TMP"
}
trap cleanup EXIT INT TERM
mkdir -p "$TMP/C"

cat > "$TMP/run.sh" <<RUN
#!/bin/sh
cd "$TMP/C"
stty -g > "$TMP/mode.before"
KOR_DRIVES="C=$TMP/C" PROMPT='\$P\$G' "$BUILD/zdrive/COMMAND.COM"
echo "rc=\$?" > "$TMP/ended"
stty -g > "$TMP/mode.after"
sleep 30
RUN
chmod +x "$TMP/run.sh"

fail() {
    echo "shell_lineedit: $1"
    echo "---- screen ----"
    $T capture-pane -p -t le 2>/dev/null
    exit 1
}

screen() { $T capture-pane -p -t le; }
cursor() { $T display -p -t le '#{cursor_x},#{cursor_y}'; }

# Waits up to 5 s for a screen row (1-based) to be exactly a text.
wait_row() {
    i=0
    while [ $i -lt 50 ]; do
        [ "$(screen | sed -n "${1}p")" = "$2" ] && return 0
        sleep 0.1
        i=$((i + 1))
    done
    return 1
}

wait_cursor() {
    i=0
    while [ $i -lt 50 ]; do
        [ "$(cursor)" = "$1" ] && return 0
        sleep 0.1
        i=$((i + 1))
    done
    return 1
}

Y90=$(printf '%090d' 0 | tr 0 y)
Y69=$(printf '%069d' 0 | tr 0 y)
Y78=$(printf '%078d' 0 | tr 0 y)
Y71=$(printf '%071d' 0 | tr 0 y)

$T new-session -d -s le -x 80 -y 25 "$TMP/run.sh" || fail "tmux did not start"
wait_row 4 'C:\>' || fail "the prompt did not show"

# A wrapped line: the insertion near its start moves the rest along both rows.
$T send-keys -t le "echo $Y90"
wait_cursor "19,4" || fail "the cursor is not after the wrapped line: $(cursor)"
$T send-keys -t le Home Right Right Right Right Right A B
wait_row 4 "C:\\>echo AB$Y69" || fail "the first row of the edited line is wrong"
wait_row 5 "$(printf '%021d' 0 | tr 0 y)" || fail "the second row of the edited line is wrong"
wait_cursor "11,3" || fail "the cursor is not after the insertion: $(cursor)"
$T send-keys -t le Enter
wait_row 6 "AB$Y78" || fail "the command did not get the edited line"
wait_row 7 "yyyyyyyyyyyy" || fail "the command's output did not wrap as the line"

# A line that fills its row to the margin: the cursor goes to the next row, and back.
$T send-keys -t le "echo $Y71"
wait_cursor "0,9" || fail "the cursor is not on the row after a full row: $(cursor)"
$T send-keys -t le Left
wait_cursor "79,8" || fail "Left from the row's start did not go back to the margin: $(cursor)"
$T send-keys -t le Enter
wait_row 10 "$Y71" || fail "the full-row line did not run"

# Up twice brings back the long line, Down the short one: no rest of the long line stays.
$T send-keys -t le Up Up
wait_row 13 "$(printf '%021d' 0 | tr 0 y)" || fail "Up Up did not bring back the long line"
$T send-keys -t le Down
wait_row 12 "C:\\>echo $Y71" || fail "Down did not bring the later line"
wait_row 13 "" || fail "the rest of the long line stayed on the screen"

# Esc clears the line; EXIT ends the shell with the terminal as it was.
$T send-keys -t le Escape
wait_row 12 'C:\>' || fail "Esc did not clear the line"
$T send-keys -t le exit Enter
i=0
while [ ! -f "$TMP/mode.after" ] && [ $i -lt 50 ]; do
    sleep 0.1
    i=$((i + 1))
done
[ -f "$TMP/mode.after" ] || fail "EXIT did not end the shell"
grep -q '^rc=0$' "$TMP/ended" || fail "the shell ended with $(cat "$TMP/ended")"
cmp -s "$TMP/mode.before" "$TMP/mode.after" || fail "the terminal's mode was not restored"
echo "shell_lineedit: passed"
exit 0
