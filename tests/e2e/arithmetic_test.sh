#!/usr/bin/env bash
# The arithmetic options through the program, as a table of runs and what
# their output must hold: the exact fit's degree-10 interpolation with zero
# residuals and dispersion, the 20-digit coefficients, the comparison's rows,
# the explanation's place and its known facts, the three curves of the kept
# plot in their colours, the default arithmetic as the run without it byte
# for byte, and the combinations that are usage errors. The digits themselves
# are checked against GMP and MPFR in arithmetic_test and
# arithmetic_report_test.
# Usage: arithmetic_test.sh LSQFIT
set -uo pipefail
lsqfit=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# The named arithmetic is the default one.
"$lsqfit" --batch >"$tmp/default" || fail "the default run failed"
"$lsqfit" --batch --arithmetic extended >"$tmp/extended" || fail "--arithmetic extended failed"
cmp -s "$tmp/default" "$tmp/extended" || fail "--arithmetic extended is not the default run"
"$lsqfit" --coefficients >"$tmp/default" && "$lsqfit" --coefficients --arithmetic extended >"$tmp/extended"
cmp -s "$tmp/default" "$tmp/extended" || fail "--coefficients --arithmetic extended is not --coefficients"

# Exact: the 11 coefficients of the interpolating polynomial, every squared
# residual and the dispersion exactly 0.
"$lsqfit" --batch --arithmetic exact >"$tmp/exact" || fail "--arithmetic exact failed"
listed=$(grep -c '^a[0-9]*:| ' "$tmp/exact")
[[ $listed == 11 ]] || fail "--arithmetic exact lists $listed coefficients, not 11"
grep -q '^a10:| ' "$tmp/exact" || fail "--arithmetic exact lists no a10"
residuals=$(grep -c ' -> ' "$tmp/exact")
zeros=$(grep -c ' ->  0\.00000000000000E+0000$' "$tmp/exact")
[[ $residuals == 11 && $zeros == 11 ]] || fail "exact residuals: $zeros of $residuals are zero"
[[ $(tail -2 "$tmp/exact" | sed 's/.*: *//' | tr '\n' ' ') == "0.0E+0000 0.0E+0000 " ]] ||
  fail "the exact dispersion and deviation are not 0: $(tail -2 "$tmp/exact")"
"$lsqfit" --coefficients --arithmetic exact >"$tmp/exact_coefficients" || fail "--coefficients --arithmetic exact failed"
twenty=$(grep -cE '^a([0-9]|10) -?[1-9]\.[0-9]{19}e[-+][0-9]{2,}$' "$tmp/exact_coefficients")
[[ $twenty == 11 && $(wc -l <"$tmp/exact_coefficients") == 11 ]] ||
  { fail "--coefficients --arithmetic exact is not 11 lines of 20 digits"; cat "$tmp/exact_coefficients" >&2; }

# Compared: the table after the listing, before the residuals; the degrees
# 10, 15 and 15; 16 coefficient rows; ten midpoints.
"$lsqfit" --batch --compare >"$tmp/compare" || fail "--compare failed"
table=$(grep -n '^The same fit in three arithmetics' "$tmp/compare" | cut -d: -f1)
last_coefficient=$(grep -n '^a15:| ' "$tmp/compare" | cut -d: -f1)
first_residual=$(grep -n ' -> ' "$tmp/compare" | head -1 | cut -d: -f1)
[[ -n $table && $table -gt $last_coefficient && $table -lt $first_residual ]] ||
  fail "the table is not between the listing and the residuals"
[[ $(grep -E '^degree ' "$tmp/compare" | tr -s ' ') == "degree 10 15 15" ]] ||
  fail "the degrees are not 10 15 15: $(grep '^degree' "$tmp/compare")"
[[ $(grep -cE '^a([0-9]|1[0-5]) ' "$tmp/compare") == 16 ]] || fail "the table has not 16 coefficient rows"
[[ $(grep -cE '^a1[1-5] +- ' "$tmp/compare") == 5 ]] || fail "exact a11..a15 are not blank"
[[ $(grep -c '^x = ' "$tmp/compare") == 10 ]] || fail "the table has not 10 midpoints"
grep -qE '^dispersion +0e\+00 ' "$tmp/compare" || fail "the exact dispersion in the table is not 0e+00"
# With another fit, that fit: degree 3 is full rank in every arithmetic.
"$lsqfit" --batch --compare --degree 3 >"$tmp/compare3" || fail "--compare --degree 3 failed"
[[ $(grep -E '^degree ' "$tmp/compare3" | tr -s ' ') == "degree 3 3 3" ]] || fail "degree 3 compared is not 3 3 3"

# Explained: after the listing, before the residuals, the known facts.
"$lsqfit" --batch --explain >"$tmp/explain" || fail "--explain failed"
account=$(grep -n '^The elimination in 80-bit arithmetic' "$tmp/explain" | cut -d: -f1)
first_residual=$(grep -n ' -> ' "$tmp/explain" | head -1 | cut -d: -f1)
[[ -n $account && $account -gt $last_coefficient && $account -lt $first_residual ]] ||
  fail "the account is not between the listing and the residuals"
paragraph=$(sed -n '/^What it means/,/ -> /p' "$tmp/explain" | grep -v ' -> ' | tr '\n' ' ')
for fact in "16 unknowns (degree 15), 11 points" "rank at most 11" "singular" \
            "In 80-bit arithmetic no row became exactly zero, so all 16 coefficients are kept" \
            "In exact arithmetic 5 rows vanish at step 12, leaving degree 10"; do
  [[ $paragraph == *"$fact"* ]] || fail "the explanation does not say: $fact"
done

# The kept plot of a comparison: the three curves' colours (exact light cyan,
# binary64 light magenta, 80-bit light red); without it, the red alone.
"$lsqfit" --compare --save-plot "$tmp/p.png" --batch >/dev/null || fail "--compare --save-plot failed"
"$lsqfit" --save-plot "$tmp/q.png" --batch >/dev/null || fail "--save-plot failed"
colours() { convert "$1" -format %c histogram:info:- | grep -oE '#[0-9A-F]{6}' | sort | tr '\n' ' '; }
[[ $(colours "$tmp/p.png") == "#000000 #55FF55 #55FFFF #FF5555 #FF55FF #FFFF55 " ]] ||
  fail "the compared plot's colours are $(colours "$tmp/p.png")"
[[ $(colours "$tmp/q.png") == "#000000 #55FF55 #FF5555 #FFFF55 " ]] ||
  fail "the plain plot's colours are $(colours "$tmp/q.png")"

# Annotated, the legend above the plot area names the three curves, each
# beside a segment of its colour.
"$lsqfit" --compare --annotate --lang en --save-plot "$tmp/a.png" --batch >/dev/null || fail "--compare --annotate failed"
legend=$(convert "$tmp/a.png" -crop 640x20+0+6 +repage -format %c histogram:info:- | grep -oE '#[0-9A-F]{6}' | sort | tr '\n' ' ')
for c in '#55FFFF' '#FF55FF' '#FF5555'; do
  [[ $legend == *"$c"* ]] || fail "the annotated legend has no $c: $legend"
done

# A power beyond binary64's range is its infinity, as binary64 arithmetic
# gives it, not the x87's stop on converting: the listing is reached (its
# NaNs then stop the run as any 80-bit NaN does).
printf '1e-300 1\n2 3\n5e300 -2\n' >"$tmp/wide"
"$lsqfit" --batch --arithmetic double --data "$tmp/wide" --degree 2 >"$tmp/wide_out" 2>&1
[[ $(grep -c '^a[0-2]:| ' "$tmp/wide_out") == 3 ]] ||
  fail "binary64 beyond its range stopped before the listing: $(tail -1 "$tmp/wide_out")"

# Usage errors: status 2 and the cause.
errors=(
  "--arithmetic float                 | the arithmetic is exact, extended or double, not \"float\""
  "--coefficients --compare            | unexpected argument \"--compare\""
  "--coefficients --explain            | unexpected argument \"--explain\""
  "--arithmetic exact --arithmetic double | repeated argument \"--arithmetic\""
)
for row in "${errors[@]}"; do
  IFS='|' read -r args message <<<"$row"
  read -ra words <<<"$args"
  message=${message# }
  "$lsqfit" "${words[@]}" >"$tmp/out" 2>"$tmp/err"
  status=$?
  [[ $status == 2 ]] || fail "$args: status $status, not 2"
  [[ $(head -1 "$tmp/err") == "lsqfit: $message" ]] || fail "$args: said $(head -1 "$tmp/err")"
  [[ ! -s $tmp/out ]] || fail "$args: wrote on standard output"
done

[[ $failures == 0 ]] && echo "arithmetic options: all cases pass"
exit $((failures > 0))
