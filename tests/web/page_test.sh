#!/usr/bin/env bash
# One of the page's tests in headless Chromium (a node script of this folder)
# as ctest runs it, on the pages its arguments name. Where something it needs
# is missing the test is skipped (status 77) with a line saying what; under
# CI=true, where make test has installed and built everything, that is a
# failure.
# Usage: page_test.sh SCRIPT.js ARG...   (the pages among the ARGs end in .html)
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
script=$1
shift
chromium=${LSQFIT_CHROMIUM:-/usr/bin/chromium}

missing=()
for arg in "$@"; do
    if [[ $arg == *.html && ! -f $arg ]]; then
        if command -v emcc >/dev/null 2>&1; then
            missing+=("$arg (make web-test builds it)")
        else
            missing+=("$arg (emscripten's emcc is not installed to build it)")
        fi
    fi
done
[[ -x $chromium ]] || missing+=("a browser at $chromium (Debian's chromium)")
command -v node >/dev/null 2>&1 || missing+=("node")
[[ -d $here/node_modules/puppeteer-core ]] ||
    missing+=("puppeteer-core in $here/node_modules (npm ci there)")

if ((${#missing[@]} > 0)); then
    if [[ ${CI:-} == true ]]; then
        echo "FAIL: $script cannot run under CI=true; missing:" >&2
        printf '  %s\n' "${missing[@]}" >&2
        exit 1
    fi
    echo "SKIPPED: $script cannot run; missing:"
    printf '  %s\n' "${missing[@]}"
    exit 77
fi
exec node "$here/$script" "$@"
