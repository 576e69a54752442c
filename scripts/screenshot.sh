#!/usr/bin/env bash
# Remakes the screenshots after the curve, from real runs under Xvfb:
# docs/plot.png, the window, taken by the window test; docs/plot-sixel.png,
# the sixel picture in xterm, taken by the xterm test; docs/plot-tmux.png, the
# coloured blocks in tmux in xterm. Run after `make test`.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build}
tests/e2e/window_test.sh "$build/lsqfit" "$build/tests/plot_reference" docs/plot.png
/usr/bin/python3 tests/e2e/xterm_test.py "$build/lsqfit" "$build/tests/plot_reference" docs/plot-sixel.png
/usr/bin/python3 tests/e2e/xterm_test.py --tmux "$build/lsqfit" docs/plot-tmux.png
echo "docs/plot.png, docs/plot-sixel.png and docs/plot-tmux.png written"
