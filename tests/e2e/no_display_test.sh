#!/usr/bin/env bash
# With no display the graphics stage reports its failure, naming the display
# and the cause, waits for one key and ends the run with status 255; the
# residual table is not printed, and no library writes to standard error.
set -uo pipefail
lsqfit=$1
err=$(mktemp)
trap 'rm -f "$err"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; echo "$out" >&2; failures=$((failures + 1)); }

# An X display number with no server behind it, and none to come: far above
# the numbers X servers pick for themselves (-displayfd takes the first free
# one from 0 up), which the servers of tests running beside this one take.
number=$((40000 + $$ % 10000))
while [[ -e /tmp/.X11-unix/X$number || -e /tmp/.X$number-lock ]]; do number=$((number + 1)); done

cases=(
  "|DISPLAY and WAYLAND_DISPLAY are not set"
  "DISPLAY=:$number|cannot open display :$number"
  "WAYLAND_DISPLAY=lsqfit-none|cannot open Wayland display lsqfit-none"
  "DISPLAY=:$number WAYLAND_DISPLAY=lsqfit-none|cannot open display :$number or Wayland display lsqfit-none"
)
for c in "${cases[@]}"; do
  vars=${c%%|*} cause=${c#*|}
  # shellcheck disable=SC2086  # the variables of each case
  out=$(printf '  ' | env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER -u XDG_RUNTIME_DIR $vars "$lsqfit" 2>"$err")
  status=$?
  [[ $status -eq 255 ]] || fail "[$vars] exit status $status, not 255"
  grep -q "^Ошибка инициализации графики!"$'\r'"$" <<<"$out" || fail "[$vars] no failure line"
  grep -q "^$cause"$'\r'"$" <<<"$out" || fail "[$vars] the error line is not \"$cause\""
  grep -q -- "->" <<<"$out" && fail "[$vars] the residual table was printed"
  [[ -s "$err" ]] && fail "[$vars] written to standard error: $(cat "$err")"
done

# Input at its end: every wait returns at once.
start=$(date +%s%N)
env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER "$lsqfit" </dev/null >/dev/null
status=$?
elapsed_ms=$(( ($(date +%s%N) - start) / 1000000 ))
out=""
[[ $status -eq 255 ]] || fail "status $status with input at its end"
(( elapsed_ms < 1000 )) || fail "took ${elapsed_ms} ms with input at its end"
[[ $failures -eq 0 ]] || exit 1
echo "no-display test passed"
