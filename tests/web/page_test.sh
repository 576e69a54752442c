#!/usr/bin/env bash
# The page's test (page_test.js) as ctest runs it: the page and the fault page
# from the page's build directory, against this build's transcript program.
# Where something it needs is missing the test is skipped (status 77) with a
# line saying what; under CI=true, where make test has installed and built
# everything, that is a failure.
# Usage: page_test.sh PAGE_BUILD_DIR TRANSCRIPT
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
page_build=$1 transcript=$2
chromium=${LSQFIT_CHROMIUM:-/usr/bin/chromium}

missing=()
for page in lsqfit.html fault_page.html text_screen_page.html; do
    if [[ ! -f $page_build/$page ]]; then
        if command -v emcc >/dev/null 2>&1; then
            missing+=("$page_build/$page (make web-test builds it)")
        else
            missing+=("$page_build/$page (emscripten's emcc is not installed to build it)")
        fi
    fi
done
[[ -x $chromium ]] || missing+=("a browser at $chromium (Debian's chromium)")
command -v node >/dev/null 2>&1 || missing+=("node")
[[ -d $here/node_modules/puppeteer-core ]] ||
    missing+=("puppeteer-core in $here/node_modules (npm ci there)")

if ((${#missing[@]} > 0)); then
    if [[ ${CI:-} == true ]]; then
        echo "FAIL: the page's test cannot run under CI=true; missing:" >&2
        printf '  %s\n' "${missing[@]}" >&2
        exit 1
    fi
    echo "SKIPPED: the page's test cannot run; missing:"
    printf '  %s\n' "${missing[@]}"
    exit 77
fi
exec node "$here/page_test.js" "$page_build/lsqfit.html" "$transcript" "$page_build/fault_page.html" \
    "$page_build/text_screen_page.html"
