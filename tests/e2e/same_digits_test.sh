#!/usr/bin/env bash
# Two builds of the program print the same coefficient listing.
set -uo pipefail
run() { env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER "$1" </dev/null; }
a=$(run "$1"); b=$(run "$2")
if [[ "$a" != "$b" ]]; then
    echo "FAIL: $1 and $2 print different text" >&2
    diff <(echo "$a") <(echo "$b") >&2
    exit 1
fi
grep -q "a15:|" <<<"$a" || { echo "FAIL: no listing" >&2; exit 1; }
echo "same digits"
