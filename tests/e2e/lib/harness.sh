# Sourced by the end-to-end tests with the build directory as its argument: a private drive C:
# in $WORK, a tmux session $SESSION for build/kor, and helpers that read its screen.
BUILD=$(cd "$1" && pwd)
WORK=$(mktemp -d /tmp/kor-e2e-XXXXXX)
SESSION=kor-e2e-$$
# A tmux server of the test's own: tests running at once never share one, so none can catch
# another's server while it shuts down.
tmux() { command tmux -L "$SESSION" "$@"; }
trap 'tmux kill-server 2>/dev/null; rm -rf "$WORK"' EXIT

screen() { tmux capture-pane -p -t $SESSION; }
screen_row() { screen | sed -n "$(($1 + 1))p"; }
fail() { echo "FAIL: $1"; echo "--- screen:"; screen; exit 1; }
wait_for() {
    i=0
    while [ $i -lt 100 ]; do
        screen | grep -q -- "$1" && return 0
        sleep 0.1; i=$((i + 1))
    done
    fail "waited for: $1"
}
# The demo drive's packages, with their dates, in $WORK/PRODIGY.
copy_demo_zips() {
    mkdir -p "$WORK/PRODIGY"
    cp -p "$BUILD"/demo/PRODIGY/*.ZIP "$WORK/PRODIGY/"
}
# Starts build/kor on drive C: = $WORK; the arguments are further VAR=value settings.
start_kor() {
    tmux new-session -d -s $SESSION -x 80 -y 25 \
        "cd $WORK && env -u KOR KOR_DRIVES=C=$WORK TERM=xterm-256color LC_ALL=C.UTF-8 $* $BUILD/kor; echo EXIT=\$?; sleep 30"
}
