#!/usr/bin/env bash
# The program brings its own ln and exp: the binary imports no logarithm,
# exponential or power function from the C library.
set -uo pipefail
imports=$(nm -D --undefined-only "$1") || { echo "FAIL: nm could not read $1" >&2; exit 1; }
# nm must have listed something the program surely imports, or a broken
# listing would pass.
grep -qw write <<<"$imports" || { echo "FAIL: no import list for $1" >&2; exit 1; }
found=$(grep -E ' (log|exp|pow)[a-z0-9]*(@|$)' <<<"$imports")
if [[ -n "$found" ]]; then
    echo "FAIL: $1 imports" >&2
    echo "$found" >&2
    exit 1
fi
echo "no libm logarithm, exponential or power"
