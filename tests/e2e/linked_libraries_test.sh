#!/usr/bin/env bash
# With the runtime linked in, the loader maps the C library alone before the
# first line: the binary needs no shared library but libc (and its loader).
set -uo pipefail
needed=$(readelf -d "$1" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p') || { echo "FAIL: readelf could not read $1" >&2; exit 1; }
# A broken listing must not pass: libc is surely there.
grep -qx 'libc.so.6' <<<"$needed" || { echo "FAIL: no libc.so.6 among the needed libraries of $1" >&2; exit 1; }
others=$(grep -vx -e 'libc.so.6' -e 'ld-linux.*' <<<"$needed")
if [[ -n "$others" ]]; then
    echo "FAIL: $1 needs" >&2
    echo "$others" >&2
    exit 1
fi
echo "needs libc alone"
