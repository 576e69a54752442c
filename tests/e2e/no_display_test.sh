#!/usr/bin/env bash
# With no display the graphics stage reports its failure, waits for one key
# and ends the run with status 255; the residual table is not printed.
set -uo pipefail
lsqfit=$1
out=$(printf '  ' | env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER "$lsqfit")
status=$?
fail() { echo "FAIL: $*" >&2; echo "$out" >&2; exit 1; }
[[ $status -eq 255 ]] || fail "exit status $status, not 255"
grep -q "^Ошибка инициализации графики!"$'\r'"$" <<<"$out" || fail "no failure line"
grep -q "DISPLAY" <<<"$out" || fail "the error text does not name the cause"
grep -q -- "->" <<<"$out" && fail "the residual table was printed"
# Input at its end: every wait returns at once.
start=$(date +%s%N)
env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER "$lsqfit" </dev/null >/dev/null
status=$?
elapsed_ms=$(( ($(date +%s%N) - start) / 1000000 ))
[[ $status -eq 255 ]] || fail "status $status with input at its end"
(( elapsed_ms < 1000 )) || fail "took ${elapsed_ms} ms with input at its end"
echo "no-display test passed"
