#!/usr/bin/env bash
# Fails when a C++ file of the tree is not as clang-format leaves it.
# Usage: format-check.sh [--fix]
set -euo pipefail
cd "$(dirname "$0")/.."
tool=clang-format-14  # pinned: other versions format differently
mapfile -t files < <(git ls-files '*.cpp' '*.hpp' 2>/dev/null || find src tests -name '*.[ch]pp')
if [[ "${1:-}" == "--fix" ]]; then
  "$tool" -i "${files[@]}"
  exit 0
fi
if ! "$tool" --dry-run --Werror "${files[@]}"; then
  echo "format-check: run scripts/format-check.sh --fix" >&2
  exit 1
fi
