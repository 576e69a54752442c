#!/usr/bin/env bash
# The whole program in a window on Wayland, with no X display named: a weston
# nested in Xvfb (its X11 backend gives it a seat, keyboard and pointer), whose
# kiosk shell shows the window full screen. Screenshots of weston's own X
# window compared pixel for pixel with the pictures worked out without the
# program (expected_picture); keys through the terminal input and through
# weston; weston ended under the window. Then the Wayland starts that fail: a weston with no seat (its
# headless backend), on which SDL's own start faults, and a compositor that
# takes the connection and never answers: each a graphics failure naming the
# display, never the run-time error stop.
#   wayland_test.sh LSQFIT EXPECTED_PICTURE
set -euo pipefail
lsqfit=$1
expected=$2

work=$(mktemp -d)
runtime="$work/runtime"  # libwayland wants a private folder
mkdir -m 0700 "$runtime"
export XDG_RUNTIME_DIR="$runtime" DBUS_SESSION_BUS_ADDRESS=disabled: XCURSOR_SIZE=24
unset WAYLAND_DISPLAY SDL_VIDEODRIVER LSQFIT_GRAPHICS
servers=()
run_pid=""
cleanup() {
    [[ -n "$run_pid" ]] && kill "$run_pid" 2>/dev/null || true
    for pid in "${servers[@]}"; do kill "$pid" 2>/dev/null || true; done
    for pid in "${servers[@]}"; do wait "$pid" 2>/dev/null || true; done
    exec 3>&- 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
# shellcheck source=window_common.sh
source "$(dirname "$0")/window_common.sh"
more_to_show() {
    echo "--- weston:"
    tail -n 20 "$work"/weston-*.log || true
}
start_xvfb 1024x768x24
servers+=("$xvfb_pid")

# weston NAME BACKEND [OPTIONS]: a compositor on the socket NAME, ready.
weston_on() {
    local name=$1 backend=$2
    shift 2
    DISPLAY=$x_display weston --backend="$backend" --socket="$name" --no-config --idle-time=0 "$@" \
        >"$work/weston-$name.log" 2>&1 &
    servers+=($!)
    wait_for '[[ -S "$runtime/$name" ]]' || fail "weston did not start on $name"
}

# The output is the picture with a border of 32 pixels all round: the window,
# full screen, shows it centred at scale 1, and weston's pointer, moved to the
# top-left corner, draws its cursor on the border, never on the picture.
width=704 height=544 border=32
"$expected" "$work/samples.ppm" "$work/curve.ppm" "${width}x$height" "$work/curve-framed.ppm"
weston_on lsqfit-seat x11-backend.so --shell=kiosk-shell.so --width=$width --height=$height
seat_weston=${servers[-1]}
wid=""
wait_for 'wid=$(DISPLAY=$x_display xwininfo -root -children | awk "/\"Weston Compositor/ {print \$1; exit}"); [[ -n "$wid" ]]' \
    || fail "no window of weston on $x_display"
DISPLAY=$x_display xdotool mousemove --window "$wid" 0 0 windowfocus "$wid"

# The picture inside the border equals the reference; the border is black but
# for the cursor's corner.
same_as() {
    DISPLAY=$x_display import -window "$wid" "$work/shot.png" 2>/dev/null || return 1
    convert "$work/shot.png" -crop 640x480+$border+$border +repage "$work/inner.png" || return 1
    [[ "$(compare -metric AE "$work/inner.png" "$1" null: 2>&1)" == "0" ]] || return 1
    [[ -z "${2:-}" ]] && return 0
    convert "$work/shot.png" -fill black -draw "rectangle 0,0 $((border - 1)),$((border - 1))" "$work/masked.png"
    [[ "$(compare -metric AE "$work/masked.png" "$2" null: 2>&1)" == "0" ]]
}

# The terminal input is a pipe that stays open, so waits block until a key.
mkfifo "$work/keys"
run() { env -u DISPLAY WAYLAND_DISPLAY=lsqfit-seat "$lsqfit" <"$work/keys" >"$work/out" 2>"$work/err" & run_pid=$!; }
run
exec 3>"$work/keys"
wait_for 'grep -q "a15:|" "$work/out"' || fail "no coefficient listing"
key after the listing  # from the terminal
wait_for 'same_as "$work/samples.ppm"' || fail "the window after the samples differs from the expected picture"
DISPLAY=$x_display xdotool key space  # a key in the window, through weston
wait_for 'same_as "$work/curve.ppm" "$work/curve-framed.ppm"' \
    || fail "the window after the curve differs from the expected picture"
# An extended key is two characters: it releases the wait after the curve
# and the last wait, after the residual table.
DISPLAY=$x_display xdotool key Right
run_ends_with 0 "after the last key"
grep -q "Среднеквадратичное отклонение равно:  [0-9]\.[0-9]E-[0-9]\{4\}" "$work/out" || fail "no summary line"
[[ -s "$work/err" ]] && fail "written to standard error"  # by no library either

# Ctrl-C in the window is an interrupt request like Ctrl-C in the terminal.
run
wait_for 'grep -q "a15:|" "$work/out"' || fail "no coefficient listing (second run)"
key after the listing
wait_for 'same_as "$work/samples.ppm"' || fail "no window (second run)"
DISPLAY=$x_display xdotool key ctrl+c
run_ends_with 255 "Ctrl-C in the window"
tail -c 4 "$work/out" | grep -q '\^C' || fail "no ^C after Ctrl-C in the window"

# The compositor ending under the window is a display lost, as an X server's.
run
wait_for 'grep -q "a15:|" "$work/out"' || fail "no coefficient listing (third run)"
key after the listing
wait_for 'same_as "$work/samples.ppm"' || fail "no window (third run)"
kill "$seat_weston"
run_ends_with 255 "the compositor ended"
lost="lsqfit: lost the connection to Wayland display lsqfit-seat: the compositor went away"
[[ "$(cat "$work/err")" == "$lost" ]] || fail "not \"$lost\" on standard error"
exec 3>&-

# The starts that fail. A bare SDL program faults in SDL_Init on a weston
# with no seat; a socket that is listened on and never read holds SDL_Init
# for good, and is given up after the 5 s any display has.
weston_on lsqfit-no-seat headless-backend.so
python3 -c 'import socket, sys, time
s = socket.socket(socket.AF_UNIX)
s.bind(sys.argv[1])
s.listen(8)
time.sleep(60)' "$runtime/lsqfit-silent" &
servers+=($!)
wait_for '[[ -S "$runtime/lsqfit-silent" ]]' || fail "no silent socket"
free=59
while [[ -e /tmp/.X11-unix/X$free || -e /tmp/.X$free-lock ]]; do free=$((free + 1)); done
# Started with SIGCHLD ignored, as some parents leave it: children are then
# reaped unseen.
cat >"$work/ignoring-sigchld" <<'EOF2'
#!/usr/bin/python3
import os, signal, sys
signal.signal(signal.SIGCHLD, signal.SIG_IGN)
os.execv(sys.argv[1], sys.argv[1:])
EOF2
chmod +x "$work/ignoring-sigchld"
# Each case: the variables, how the program is started, the cause shown.
cases=(
  "WAYLAND_DISPLAY=lsqfit-no-seat||cannot open Wayland display lsqfit-no-seat: the video driver failed"
  "WAYLAND_DISPLAY=lsqfit-no-seat|$work/ignoring-sigchld|cannot open Wayland display lsqfit-no-seat: the video driver failed"
  "LSQFIT_GRAPHICS=window WAYLAND_DISPLAY=lsqfit-no-seat||cannot open Wayland display lsqfit-no-seat: the video driver failed"
  "SDL_VIDEODRIVER=wayland WAYLAND_DISPLAY=lsqfit-no-seat||cannot start the SDL video driver wayland on Wayland display lsqfit-no-seat: the video driver failed"
  "DISPLAY=:$free WAYLAND_DISPLAY=lsqfit-no-seat||cannot open display :$free or Wayland display lsqfit-no-seat (the video driver failed)"
  "WAYLAND_DISPLAY=lsqfit-silent||cannot open Wayland display lsqfit-silent: it did not answer"
)
for c in "${cases[@]}"; do
    IFS='|' read -r vars how cause <<<"$c"
    start=$(date +%s%N)
    # shellcheck disable=SC2086  # the variables of each case, the launcher if any
    printf '  ' | env -u DISPLAY $vars timeout 30 $how "$lsqfit" >"$work/out" 2>"$work/err" && status=0 || status=$?
    elapsed_ms=$(( ($(date +%s%N) - start) / 1000000 ))
    what="[$vars${how:+ ${how##*/}}]"
    [[ $status -eq 255 ]] || fail "$what exit status $status, not 255"
    grep -q "^Ошибка инициализации графики!"$'\r'"$" "$work/out" || fail "$what no failure line"
    grep -q "^$cause"$'\r'"$" "$work/out" || fail "$what the error line is not \"$cause\""
    grep -q "Runtime error" "$work/out" && fail "$what the run-time error stop"
    [[ -s "$work/err" ]] && fail "$what written to standard error"
    (( elapsed_ms < 10000 )) || fail "$what took $elapsed_ms ms"
done

echo "wayland test passed"
