#!/usr/bin/env bash
# The fit the options choose, as a table of option sets: what --batch prints
# (the listing's digits, how many coefficients the elimination leaves, the
# residual table, the dispersion) and what --coefficients prints, against the
# MPFR redo of the same run (reference_coefficients), which reads the options'
# decimals with MPFR. Then the options given with their built-in values are
# the run without them, byte for byte, and data given exactly on a
# polynomial of low degree lists that polynomial's coefficients.
# Usage: fit_options_test.sh LSQFIT REFERENCE_COEFFICIENTS
set -uo pipefail
lsqfit=$1 reference=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# Each set: the options, and the number of coefficients and of residual lines
# the listing must have ("-" where only the reference says).
sets=(
  "--degree 3                    | 4  | 11"
  "--points 21 --degree 10       | 11 | 21"
  "--degree 0                    | 1  | 11"
  "--degree 1 --points 2         | 2  | 2"
  "--points 70 --degree 68       | -  | 70"
  "--degree 68 --points 5        | -  | 5"
  "--points 30                   | -  | 30"
  "--degree 10                   | -  | 11"
  "--degree 20 --points 3        | -  | 3"
  "--interval 0.5,2.5            | -  | 11"
  "--interval 2,3 --points 7 --degree 6 | 7 | 7"
  "--interval 0.001,0.01 --degree 4 | - | 11"
  "--interval 10,1000 --degree 5 --points 12 | - | 12"
  "--function 1,0,1,0.1,-0.2,0.3 --degree 4 | - | 11"
  "--function 0,0,0,0,0,0 --degree 2 | - | 11"
  "--function 0.5,-0.25,2,1e-3,-0.0125,1e1 --interval 0.1,3.7 --points 25 --degree 12 | - | 25"
  "--function 0,0.002,-1.001,0,-0.001,1 --interval 1.5,4.5 | - | 11"
)

trim() { local s=$1; s=${s#"${s%%[![:space:]]*}"}; s=${s%"${s##*[![:space:]]}"}; printf '%s' "$s"; }

for set in "${sets[@]}"; do
  IFS='|' read -r options coefficients residuals <<<"$set"
  options=$(trim "$options") coefficients=$(trim "$coefficients") residuals=$(trim "$residuals")
  eval "words=($options)"
  "$reference" --transcript "${words[@]}" | tr -d '\r' | iconv -f CP866 -t UTF-8 >"$tmp/want" ||
    { fail "$options: the reference transcript"; continue; }
  "$lsqfit" --batch "${words[@]}" </dev/null >"$tmp/got" 2>"$tmp/err"
  status=$?
  [[ $status -eq 0 ]] || fail "$options: --batch status $status: $(cat "$tmp/err")"
  cmp -s "$tmp/want" "$tmp/got" || { fail "$options: --batch is not the reference's run"; diff "$tmp/want" "$tmp/got" | head -6 >&2; }
  listed=$(grep -c '^a[0-9]*:| ' "$tmp/got")
  table=$(grep -c '^[0-9]* : ' "$tmp/got")
  [[ $coefficients == - || $listed -eq $coefficients ]] || fail "$options: $listed coefficients, not $coefficients"
  [[ $table -eq $residuals ]] || fail "$options: $table residual lines, not $residuals"
  [[ $listed -ge 1 ]] || fail "$options: no coefficient listed"
  "$reference" "${words[@]}" >"$tmp/want" || fail "$options: the reference coefficients"
  "$lsqfit" --coefficients "${words[@]}" </dev/null >"$tmp/got" 2>"$tmp/err" ||
    fail "$options: --coefficients failed: $(cat "$tmp/err")"
  cmp -s "$tmp/want" "$tmp/got" || { fail "$options: --coefficients are not the reference's"; diff "$tmp/want" "$tmp/got" | head -6 >&2; }
done

# The built-in values given as options change nothing.
defaults=(--degree 15 --points=11 --interval 1,4 --function=0,0.002,-1.001,0,-0.001,0)
"$lsqfit" --batch </dev/null >"$tmp/plain" 2>&1 || fail "the plain --batch run"
[[ -s $tmp/plain ]] || fail "the plain --batch run printed nothing"
"$lsqfit" --batch "${defaults[@]}" </dev/null >"$tmp/given" 2>&1 || fail "--batch ${defaults[*]}"
cmp -s "$tmp/plain" "$tmp/given" || fail "--batch ${defaults[*]} is not the run without them"
"$lsqfit" --coefficients </dev/null >"$tmp/plain" 2>&1
"$lsqfit" --coefficients "${defaults[@]}" </dev/null >"$tmp/given" 2>&1
cmp -s "$tmp/plain" "$tmp/given" || fail "--coefficients ${defaults[*]} is not the run without them"

# A fault while computing is the run-time error stop with its code, as
# without options: here an exp that overflows.
"$lsqfit" --batch --function 0,0,0,0,0,20000 </dev/null >"$tmp/out" 2>"$tmp/err"
status=$?
[[ $status -eq 205 ]] || fail "an overflowing exp: status $status, not 205"
grep -qE '^Runtime error 205 at [0-9A-F]{4}:[0-9A-F]{4}\.$' "$tmp/err" "$tmp/out" ||
  fail "an overflowing exp: no run-time error line: $(cat "$tmp/err")"

[[ $failures -eq 0 ]] || exit 1
echo "fit options test passed"
