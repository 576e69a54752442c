#!/usr/bin/env bash
# The command line: --help prints the usage text and --version the version,
# both on standard output with status 0; any other argument is one line on
# standard error, the usage hint, and status 2. The man page says what --help
# says, and an install puts the program and the page under the prefix.
# Usage: command_line_test.sh LSQFIT USAGE_TXT MAN_PAGE VERSION BUILD_DIR PREFIX
set -uo pipefail
lsqfit=$1 usage=$2 page=$3 version=$4 build=$5 prefix=$6
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# Standard input is a file here: a run that started would read it and end.
run() { "$lsqfit" "$@" </dev/null >"$tmp/out" 2>"$tmp/err"; status=$?; }

run --help
[[ $status -eq 0 ]] || fail "--help: status $status"
cmp -s "$tmp/out" "$usage" || { fail "--help does not print the usage text"; diff "$usage" "$tmp/out" | head >&2; }
[[ -s "$tmp/err" ]] && fail "--help wrote to standard error: $(cat "$tmp/err")"
grep -q $'\e' "$tmp/out" && fail "--help wrote an escape sequence"

run --version
[[ $status -eq 0 ]] || fail "--version: status $status"
[[ "$(cat "$tmp/out")" == "lsqfit $version" ]] || fail "--version printed '$(cat "$tmp/out")', not 'lsqfit $version'"
[[ -s "$tmp/err" ]] && fail "--version wrote to standard error"

for args in "foo" "-h" "--versio" "--help extra" "--version --help" ""; do
  # shellcheck disable=SC2086  # the words of each case are its arguments
  if [[ -z "$args" ]]; then run ""; shown='""'; else run $args; shown=$args; fi
  [[ $status -eq 2 ]] || fail "'$shown': status $status, not 2"
  [[ -s "$tmp/out" ]] && fail "'$shown': wrote to standard output"
  mapfile -t err <"$tmp/err"
  [[ ${#err[@]} -eq 2 ]] || fail "'$shown': ${#err[@]} lines on standard error, not 2"
  last=${args##* }
  [[ "${err[0]:-}" == "lsqfit: "*"\"$last\""* ]] || fail "'$shown': the error line does not name \"$last\": ${err[0]:-}"
  [[ "${err[1]:-}" == *"lsqfit --help"* ]] || fail "'$shown': no usage hint: ${err[1]:-}"
done

# The rendered page holds every line of the usage text, words in order
# (the description is refilled, so lines are compared with blanks squeezed).
rendered=$(MANWIDTH=200 man -l "$page" 2>/dev/null | tr -s ' \n' '  ')
[[ -n "$rendered" ]] || fail "the man page does not render"
while IFS= read -r line; do
  [[ -z "$line" || "$line" =~ ^[A-Za-z][^:]*:$ ]] && continue
  line=${line#Usage: }
  words=$(tr -s ' ' ' ' <<<"$line" | sed 's/^ //')
  [[ "$rendered" == *"$words"* ]] || fail "the man page lacks: $words"
done <"$usage"
grep -q "^\.TH LSQFIT 1 .*lsqfit $version" "$page" || fail "the man page's header does not carry the version"

# An install under a prefix, and one staged under DESTDIR at the configured prefix.
cmake --install "$build" --prefix "$tmp/usr" >/dev/null || fail "cmake --install --prefix failed"
for f in bin/lsqfit share/man/man1/lsqfit.1; do [[ -f "$tmp/usr/$f" ]] || fail "not installed: $f"; done
[[ "$("$tmp/usr/bin/lsqfit" --version 2>&1)" == "lsqfit $version" ]] || fail "the installed program does not run"
DESTDIR="$tmp/stage" cmake --install "$build" >/dev/null || fail "cmake --install with DESTDIR failed"
for f in bin/lsqfit share/man/man1/lsqfit.1; do [[ -f "$tmp/stage$prefix/$f" ]] || fail "not staged: $prefix/$f"; done

[[ $failures -eq 0 ]] || exit 1
echo "command-line test passed"
