#!/usr/bin/env bash
# Remakes docs/plot.png: a screenshot of the window after the curve, taken by
# the window test from a real run under Xvfb. Run after `make test`.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build}
tests/e2e/window_test.sh "$build/lsqfit" "$build/tests/plot_reference" docs/plot.png
echo "docs/plot.png written"
