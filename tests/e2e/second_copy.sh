#!/bin/sh
# Two copies of build/kor on one PRODIGY directory, as from two terminals: the second (which
# reaches the folder through another drive letter) is refused with the already-running
# message and exit code 1; once the first is killed with -9 the kernel has dropped its lock
# and a new copy starts.
set -u
. "$(dirname "$0")/lib/harness.sh" "$1"
copy_demo_zips

start_kor
wait_for "PRESS ANY KEY TO CONTINUE"
second="cd /tmp && env -u KOR KOR_DRIVES=D=$WORK KOR_PATH='D:\\PRODIGY' TERM=xterm-256color"
tmux new-window -d -t $SESSION -n second "$second $BUILD/kor; echo EXIT=\$?; sleep 30"
i=0
until tmux capture-pane -p -t $SESSION:second | grep -q "EXIT="; do
    [ $i -lt 100 ] || fail "the second copy did not end"
    sleep 0.1; i=$((i + 1))
done
out=$(tmux capture-pane -p -t $SESSION:second)
echo "$out" | grep -q "KOR is already running. Type exit to return to KOR.EXIT=1" ||
    fail "the second copy was not refused: $out"

# The first copy killed: nothing holds the lock any more.
first=$(pgrep -P "$(tmux list-panes -t $SESSION:0 -F '#{pane_pid}')" -x kor)
[ -n "$first" ] || fail "the first copy is not running"
kill -9 "$first"
wait_for "EXIT=137"
tmux kill-window -t $SESSION:second
tmux new-window -d -t $SESSION -n third "$second $BUILD/kor; echo EXIT=\$?; sleep 30"
i=0
until tmux capture-pane -p -t $SESSION:third | grep -q "PRESS ANY KEY TO CONTINUE"; do
    [ $i -lt 100 ] || fail "a new copy did not start: $(tmux capture-pane -p -t $SESSION:third)"
    sleep 0.1; i=$((i + 1))
done
echo "PASS"
