#!/usr/bin/env bash
# The fit the options choose, as a table of option sets: what --batch prints
# (the listing's digits, how many coefficients the elimination leaves, the
# residual table, the dispersion) and what --coefficients prints, against the
# MPFR redo of the same run (reference_coefficients), which reads the options'
# decimals with MPFR. Then the options given with their built-in values are
# the run without them, byte for byte, and data given exactly on a
# polynomial of low degree lists that polynomial's coefficients.
# Usage: fit_options_test.sh LSQFIT REFERENCE_COEFFICIENTS EXPECTED_PICTURE
set -uo pipefail
lsqfit=$1 reference=$2 expected_picture=$3
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# Data files for --data, written here: exact polynomials of degree 2 and 3,
# the three points of a line, points out of order with an x twice, a flat
# set, and every form a line may take (tabs, one comma, blanks around it,
# comments, blank lines, CR LF ends).
printf '1 -0.5\n2 -2\n3 -2.5\n4 -2\n5 -0.5\n6 2\n' >"$tmp/quadratic"     # 2 - 3x + 0.5x^2
printf '1,0.625\n2,2\n3,3.875\n4,7\n5,12.125\n6,20\n7,31.375\n' >"$tmp/cubic"  # -1 + 2x - 0.5x^2 + 0.125x^3
printf '1 2\n2 3\n3 5\n' >"$tmp/line"
printf '3 1\n1 2\n2 0.5\n1 2.5\n0.25 4\n' >"$tmp/unordered"
for i in $(seq 1 70); do echo "0.$i $((i % 7)).25"; done >"$tmp/seventy"
# Curves that leave the plot far above and below it: rows past 16 bits, and
# past 32 bits, that are clipped before they become positions.
printf '1 0\n1.001 0\n1.002 1\n4 0\n' >"$tmp/spike"
printf '1 0\n1.01 1\n1.02 0\n1.03 1\n1.04 0\n3 0\n' >"$tmp/spikes"
printf '1 3\n2 3\n4 3\n' >"$tmp/flat"
printf '# x  y\r\n\r\n  1\t2.5\r\n2 , 3.5\r\n   # a comment\n3,1e-1\n4    -2\n\n' >"$tmp/forms"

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
  "--data $tmp/quadratic --degree 2 | 3 | 6"
  "--data $tmp/cubic --degree 3     | 4 | 7"
  "--data $tmp/line --degree 1      | 2 | 3"
  "--data $tmp/unordered --degree 2 | 3 | 5"
  "--data $tmp/unordered            | - | 5"
  "--data $tmp/flat --degree 1      | 2 | 3"
  "--data $tmp/forms --degree 3     | 4 | 4"
  "--data $tmp/seventy --degree 9   | - | 70"
  "--data $tmp/spike --degree 3     | 4 | 4"
  "--data $tmp/spikes --degree 5    | 6 | 6"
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

# Polynomial data given exactly: the listing shows the polynomial's
# coefficients to their three decimals.
check_listing() {
  local want=$1
  shift
  got=$("$lsqfit" --batch "$@" | grep '^a[0-9]*:| ' | tr '\n' ' ')
  [[ $got == "$want" ]] || fail "$*: the listing is '$got', not '$want'"
}
check_listing "a0:| 2.000 a1:| -3.000 a2:| 0.500 " --data "$tmp/quadratic" --degree 2 </dev/null
check_listing "a0:| -1.000 a1:| 2.000 a2:| -0.500 a3:| 0.125 " --data "$tmp/cubic" --degree 3 </dev/null
check_listing "a0:| 0.333 a1:| 1.500 " --data - --degree 1 <"$tmp/line"
got=$("$lsqfit" --batch --data - --degree 1 <"$tmp/line")
[[ $got == "$("$lsqfit" --batch --data "$tmp/line" --degree 1 </dev/null)" ]] ||
  fail "--data - is not the same run as the file"
# The file's order in the residual table.
got=$("$lsqfit" --batch --data "$tmp/unordered" --degree 2 </dev/null | grep ' -> ' | cut -d' ' -f3 | tr '\n' ' ')
[[ $got == "3.000 1.000 2.000 1.000 0.250 " ]] || fail "--data: the residual table's x are '$got'"

# The plot of a chosen fit, as --save-plot keeps it, against the picture the
# reference draws: samples, broken line in order of x, curve.
for options in "--degree 3" "--points 21 --degree 10 --interval 0.5,2.5" "--degree 8 --points 5" \
  "--data $tmp/unordered --degree 2" "--data $tmp/flat --degree 1" "--data $tmp/cubic --degree 6" \
  "--data $tmp/spike --degree 3" "--data $tmp/spikes --degree 5"; do
  eval "words=($options)"
  "$expected_picture" "$tmp/samples.ppm" "$tmp/curve.ppm" -- "${words[@]}" || { fail "$options: the expected picture"; continue; }
  rm -f "$tmp/plot.png"
  "$lsqfit" --batch --save-plot "$tmp/plot.png" "${words[@]}" </dev/null >/dev/null 2>"$tmp/err" ||
    { fail "$options: --save-plot: $(cat "$tmp/err")"; continue; }
  convert "$tmp/plot.png" -depth 8 ppm:"$tmp/plot.ppm" || fail "$options: the PNG does not read back"
  cmp -s "$tmp/plot.ppm" "$tmp/curve.ppm" || fail "$options: the plot is not the reference's picture"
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
