#!/usr/bin/env bash
# The whole program in a real window under Xvfb: keys through the terminal
# input and through the window, screenshots of the window compared pixel for
# pixel with the pictures worked out without the program (expected_picture).
#   window_test.sh LSQFIT EXPECTED_PICTURE [SAVE_PNG]
# With SAVE_PNG the screenshot after the curve is kept there.
set -euo pipefail
lsqfit=$1
expected=$2
save=${3:-}

work=$(mktemp -d)
xvfb_pid=""
run_pid=""
cleanup() {
    [[ -n "$run_pid" ]] && kill "$run_pid" 2>/dev/null || true
    [[ -n "$xvfb_pid" ]] && kill "$xvfb_pid" 2>/dev/null || true
    exec 3>&- 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
# shellcheck source=window_common.sh
source "$(dirname "$0")/window_common.sh"
start_xvfb 2048x1536x24
export DISPLAY=$x_display
unset WAYLAND_DISPLAY SDL_VIDEODRIVER

# The sizes the window is given once the curve is drawn: exactly twice the
# picture, twice with a border on each axis, an odd spare pixel on each axis,
# too narrow for twice however tall, three times (a maximised window on a
# large screen), and back to the start.
sizes=(1280x960 1400x1000 1401x1001 1279x1200 2000x1500 640x480)
framed=()
for size in "${sizes[@]}"; do framed+=("$size" "$work/curve-$size.ppm"); done
"$expected" "$work/samples.ppm" "$work/curve.ppm" "${framed[@]}"

# The terminal input is a pipe that stays open, so waits block until a key.
mkfifo "$work/keys"
"$lsqfit" <"$work/keys" >"$work/out" 2>"$work/err" &
run_pid=$!
exec 3>"$work/keys"

wait_for 'grep -q "a15:|" "$work/out"' || fail "no coefficient listing"
key after the listing  # from the terminal

wait_for 'xdotool search --name "^lsqfit$" >"$work/wid" 2>/dev/null' || fail "no window"
wid=$(head -1 "$work/wid")

same_as() {  # screenshot of the window equals the reference image
    import -window "$wid" "$work/shot.png" 2>/dev/null || return 1
    [[ "$(compare -metric AE "$work/shot.png" "$1" null: 2>&1)" == "0" ]]
}
wait_for 'same_as "$work/samples.ppm"' || fail "window after the samples differs from the expected picture"

xdotool key space  # a key in the window (it has the focus)
wait_for 'same_as "$work/curve.ppm"' || fail "window after the curve differs from the expected picture"
[[ -n "$save" ]] && cp "$work/shot.png" "$save"

# Resized, the window shows the picture at the largest whole scale that fits,
# each pixel a square block, centred on black; back at 640 x 480 it is the
# picture itself again.
xdotool windowmove "$wid" 0 0
for size in "${sizes[@]}"; do
    xdotool windowsize "$wid" "${size%x*}" "${size#*x}"
    wait_for 'same_as "$work/curve-$size.ppm"' || fail "the window at $size is not the picture scaled and centred"
done

# An extended key is two characters: it releases the wait after the curve
# and the last wait, after the residual table.
xdotool key Right
run_ends_with 0 "after the last key"
grep -q "Среднеквадратичное отклонение равно:  [0-9]\.[0-9]E-[0-9]\{4\}" "$work/out" || fail "no summary line"
[[ -s "$work/err" ]] && fail "written to standard error: $(cat "$work/err")"  # by no library either

# Ctrl-C in the window is an interrupt request like Ctrl-C in the terminal.
"$lsqfit" <"$work/keys" >"$work/out" 2>"$work/err" &
run_pid=$!
wait_for 'grep -q "a15:|" "$work/out"' || fail "no coefficient listing (second run)"
key after the listing
wait_for 'xdotool search --name "^lsqfit$" >/dev/null 2>&1' || fail "no window (second run)"
sleep 0.2
xdotool key ctrl+c
run_ends_with 255 "Ctrl-C in the window"
tail -c 4 "$work/out" | grep -q '\^C' || fail "no ^C after Ctrl-C in the window"
# With the input at its end every wait returns at once, the window's too.
start=$(date +%s%N)
"$lsqfit" </dev/null >"$work/out" 2>"$work/err" && status=0 || status=$?
elapsed_ms=$(( ($(date +%s%N) - start) / 1000000 ))
[[ $status -eq 0 ]] || fail "exit status $status with the input at its end"
(( elapsed_ms < 1000 )) || fail "took ${elapsed_ms} ms with the input at its end"
grep -q "Среднеквадратичное" "$work/out" || fail "no summary line with the input at its end"

echo "window test passed"
