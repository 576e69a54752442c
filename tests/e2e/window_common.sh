# What the window tests share, sourced by each: bounded waits, Xvfb on a
# display number of its own, the end of a run and the report of a failure.
# The caller has made work, a folder of its own; the program's output goes to
# $work/out and $work/err, and run_pid is the run in the background. A
# caller's function more_to_show, where there is one, adds to a failure's report.

fail() {
    echo "FAIL: $*" >&2
    echo "--- program output:" >&2
    cat "$work/out" >&2 || true
    echo "--- standard error:" >&2
    cat "$work/err" >&2 || true
    if declare -F more_to_show >/dev/null; then more_to_show >&2; fi
    exit 1
}

# Wait until a condition holds, for at most 10 seconds.
wait_for() {
    for _ in $(seq 200); do
        if eval "$1"; then return 0; fi
        sleep 0.05
    done
    return 1
}

# start_xvfb SCREEN: Xvfb on a display number it picks itself and reports on
# a pipe, so that tests running side by side never share one; sets x_display
# and xvfb_pid.
start_xvfb() {
    local number
    mkfifo "$work/displayfd"
    Xvfb -displayfd 4 -screen 0 "$1" -nolisten tcp -noreset 4>"$work/displayfd" >"$work/xvfb.log" 2>&1 &
    xvfb_pid=$!
    read -r -t 10 number <"$work/displayfd" || { echo "FAIL: cannot start Xvfb" >&2; cat "$work/xvfb.log" >&2; exit 1; }
    x_display=":$number"
}

# A key on the run's terminal input (descriptor 3, a pipe). A run that has
# ended has closed the pipe: that is said with what the run left, where a
# write would end this script by SIGPIPE and say nothing.
trap '' PIPE
key() {
    printf ' ' >&3 2>/dev/null || fail "the run had ended before the key: $*"
}

# run_ends_with STATUS WHAT: the run in the background ends, with STATUS.
run_ends_with() {
    local status
    wait_for '! kill -0 "$run_pid" 2>/dev/null' || fail "$2: the run did not end"
    wait "$run_pid" && status=0 || status=$?
    run_pid=""
    [[ $status -eq $1 ]] || fail "$2: exit status $status"
}
