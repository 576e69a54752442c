#!/usr/bin/env bash
# The command line, as a table of cases: the arguments and the environment,
# the status, what standard output holds, and standard error line by line.
# Then the man page says what --help says within 80 columns, and an install
# puts the program and the page under the prefix.
# Usage: command_line_test.sh LSQFIT USAGE_TXT MAN_PAGE VERSION BUILD_DIR PREFIX REFERENCE_COEFFICIENTS
#        EXPECTED_PICTURE OPTION_ROWS
set -uo pipefail
lsqfit=$1 usage=$2 page=$3 version=$4 build=$5 prefix=$6 reference_coefficients=$7 expected_picture=$8
option_rows=$9
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

"$reference_coefficients" >"$tmp/coefficients" || fail "the reference coefficients"
# What --batch must write: the reference run's text, its CR LF ends as LF,
# read from code page 866 by iconv.
"$reference_coefficients" --transcript | tr -d '\r' | iconv -f CP866 -t UTF-8 >"$tmp/batch" ||
  fail "the reference transcript"
# The English texts: each Russian original of a run and its translation,
# which --lang en must print in its place, all else the same.
translations=(
  "Дисперсия равна: |Dispersion: "
  "Среднеквадратичное отклонение равно: |Standard deviation: "
  "Ошибка инициализации графики!|Graphics initialization failed!"
)
english() {
  local text
  text=$(cat "$1") || return 1
  for t in "${translations[@]}"; do text=${text//"${t%%|*}"/"${t#*|}"}; done
  printf '%s\n' "$text"
}
english "$tmp/batch" >"$tmp/batch_en"
# Annotated, a file gets the two headings and no hint: it waits for no key.
awk 'NR == 2 { print "коэффициент при x^k" } /^0 : / { print "k : x -> квадрат невязки" } { print }' \
  "$tmp/batch" >"$tmp/batch_annotated"
printf 'lsqfit %s\n' "$version" >"$tmp/version"
: >"$tmp/empty"
hint='Try "lsqfit --help" for the usage.'
valid_screens='window, sixel, kitty, iterm, symbols, none'

# Data files with one fault each, for --data.
d=$tmp/data
mkdir "$d"
printf '1 2\n2 3\n# the third\n3 5 7\n' >"$d/three-numbers"
printf '1 2\n\n2 x\n' >"$d/word"
printf '1 2\n2 3\n3,,5\n' >"$d/two-commas"
printf '1 2\n2\n' >"$d/one-number"
printf '1 2\nnan 3\n' >"$d/nan"
printf '1 2\n2 -Infinity\n' >"$d/infinity"
printf '1 2\n2 1e5000\n' >"$d/huge"
printf '1 2\n0 3\n' >"$d/zero"
printf '1 2\n-1 3\n' >"$d/negative"
for i in $(seq 1 71); do echo "$i $((i * i))"; done >"$d/71"
for i in $(seq 1 70); do echo "$i $((i * i))"; done >"$d/70"
: >"$d/empty"
printf '# nothing\n\n' >"$d/comments"
printf '1 2\n' >"$d/one-point"
printf '2 2\n2 3\n2 4\n' >"$d/one-x"
printf '1 2\n2 3\n' >"$d/good"
mkdir "$d/directory"

# Each case: arguments | environment | where standard output goes (a file,
# closed, or a pipe nobody reads, with SIGPIPE as by default or ignored) |
# the status ("*" for whatever the screen chosen ends with) | what standard
# output must hold (a file of $tmp, or "usage"; "-" for anything) |
# the lines of standard error, one pattern each, split by " ;; ".
# Standard input is a file here: a run that started would read it and end.
cases=(
  "--help            |  | file     | 0 | usage        | "
  "-h                |  | file     | 0 | usage        | "
  "--version         |  | file     | 0 | version      | "
  "--coefficients    |  | file     | 0 | coefficients | "
  "--batch           |  | file     | 0 | batch        | "
  # No screen is chosen for a file: no word about the graphics screen.
  "--batch           | LSQFIT_GRAPHICS=bogus | file | 0 | batch | "
  "--batch           | LSQFIT_GRAPHICS=none | file | 0 | batch | "
  # The language is the option's alone: the locale never changes it.
  "--batch --lang en |  | file     | 0 | batch_en     | "
  "--batch --lang=ru |  | file     | 0 | batch        | "
  "--batch --lang en | LANG=ru_RU.UTF-8 | file | 0 | batch_en | "
  "--batch           | LANG=en_US.UTF-8 | file | 0 | batch | "
  "--batch           | LC_ALL=en_US.UTF-8 | file | 0 | batch | "
  "--coefficients --lang en | | file | 0 | coefficients | "
  "--batch --annotate |  | file    | 0 | batch_annotated | "
  "--lang xx         |  | file     | 2 | empty        | lsqfit: the language is ru or en, not \"xx\" ;; $hint"
  "--lang EN         |  | file     | 2 | empty        | lsqfit: the language is ru or en, not \"EN\" ;; $hint"
  "--lang            |  | file     | 2 | empty        | lsqfit: missing ru|en after \"--lang\" ;; $hint"
  "--lang en --lang ru | | file    | 2 | empty        | lsqfit: repeated argument \"--lang\" ;; $hint"
  "--batch           |  | /dev/full | 1 | -           | lsqfit: cannot write the output: No space left on device"
  "--batch --save-plot $tmp/nowhere/plot.png | | file | 1 | batch | lsqfit: cannot write $tmp/nowhere/plot.png: No such file or directory"
  "--help            |  | /dev/full | 1 | -           | lsqfit: cannot write the usage: No space left on device"
  "-h                |  | /dev/full | 1 | -           | lsqfit: cannot write the usage: No space left on device"
  "--version         |  | /dev/full | 1 | -           | lsqfit: cannot write the version: No space left on device"
  "--coefficients    |  | /dev/full | 1 | -           | lsqfit: cannot write the coefficients: No space left on device"
  # Every mode writes its answer on standard output, so none runs without it.
  "                  |  | closed   | 1 | -            | lsqfit: standard output is closed"
  "--batch           |  | closed   | 1 | -            | lsqfit: standard output is closed"
  "--batch --save-plot - | | closed | 1 | -           | lsqfit: standard output is closed"
  "--coefficients    |  | closed   | 1 | -            | lsqfit: standard output is closed"
  "--help            |  | closed   | 1 | -            | lsqfit: standard output is closed"
  "--version         |  | closed   | 1 | -            | lsqfit: standard output is closed"
  # A reader gone ends every mode as a filter: by SIGPIPE, or with its
  # status where SIGPIPE is ignored; nothing said either way.
  "                  |  | no-reader | 141 | -         | "
  "                  |  | no-reader-ignored | 141 | - | "
  "--batch           |  | no-reader | 141 | -         | "
  "--batch           |  | no-reader-ignored | 141 | - | "
  "--batch --save-plot - | | no-reader | 141 | -     | "
  "--batch --save-plot - | | no-reader-ignored | 141 | - | "
  "--coefficients    |  | no-reader | 141 | -         | "
  "--coefficients    |  | no-reader-ignored | 141 | - | "
  "--help            |  | no-reader | 141 | -         | "
  "--help            |  | no-reader-ignored | 141 | - | "
  "--version         |  | no-reader | 141 | -         | "
  "--version         |  | no-reader-ignored | 141 | - | "
  "foo               |  | file     | 2 | empty        | lsqfit: unknown argument \"foo\" ;; $hint"
  "--versio          |  | file     | 2 | empty        | lsqfit: unknown argument \"--versio\" ;; $hint"
  "-x                |  | file     | 2 | empty        | lsqfit: unknown argument \"-x\" ;; $hint"
  "''                |  | file     | 2 | empty        | lsqfit: unknown argument \"\" ;; $hint"
  "--help extra      |  | file     | 2 | empty        | lsqfit: unexpected argument \"extra\" ;; $hint"
  "-h --batch        |  | file     | 2 | empty        | lsqfit: unexpected argument \"--batch\" ;; $hint"
  "--version --help  |  | file     | 2 | empty        | lsqfit: unexpected argument \"--help\" ;; $hint"
  "--batch --version |  | file     | 2 | empty        | lsqfit: unexpected argument \"--version\" ;; $hint"
  "--batch foo       |  | file     | 2 | empty        | lsqfit: unknown argument \"foo\" ;; $hint"
  "--save-plot       |  | file     | 2 | empty        | lsqfit: missing FILE after \"--save-plot\" ;; $hint"
  "--save-plot=      |  | file     | 2 | empty        | lsqfit: missing FILE after \"--save-plot\" ;; $hint"
  "--save-plot ''    |  | file     | 2 | empty        | lsqfit: missing FILE after \"--save-plot\" ;; $hint"
  "--save-plot --batch |  | file   | 2 | empty        | lsqfit: missing FILE after \"--save-plot\" ;; $hint"
  "--batch --save-plot |  | file   | 2 | empty        | lsqfit: missing FILE after \"--save-plot\" ;; $hint"
  "--save-plot a.png --save-plot=b.png | | file | 2 | empty | lsqfit: repeated argument \"--save-plot\" ;; $hint"
  "--save-plot a.png foo |  | file | 2 | empty        | lsqfit: unknown argument \"foo\" ;; $hint"
  "--coefficients --batch |  | file | 2 | empty      | lsqfit: unexpected argument \"--batch\" ;; $hint"
  "--coefficients --save-plot a.png | | file | 2 | empty | lsqfit: unexpected argument \"--save-plot\" ;; $hint"
  # The fit's options: each one's range, and what is not a whole number.
  "--degree 69       |  | file     | 2 | empty        | lsqfit: --degree takes a whole number from 0 to 68, not \"69\" ;; $hint"
  "--degree -1       |  | file     | 2 | empty        | lsqfit: --degree takes a whole number from 0 to 68, not \"-1\" ;; $hint"
  "--degree 3.0      |  | file     | 2 | empty        | lsqfit: --degree takes a whole number from 0 to 68, not \"3.0\" ;; $hint"
  "--degree=x        |  | file     | 2 | empty        | lsqfit: --degree takes a whole number from 0 to 68, not \"x\" ;; $hint"
  "--degree ' 3'     |  | file     | 2 | empty        | lsqfit: --degree takes a whole number from 0 to 68, not \" 3\" ;; $hint"
  "--degree 99999999999 | | file   | 2 | empty        | lsqfit: --degree takes a whole number from 0 to 68, not \"99999999999\" ;; $hint"
  "--degree          |  | file     | 2 | empty        | lsqfit: missing M after \"--degree\" ;; $hint"
  "--degree --batch  |  | file     | 2 | empty        | lsqfit: missing M after \"--degree\" ;; $hint"
  "--degree 3 --degree 4 | | file  | 2 | empty        | lsqfit: repeated argument \"--degree\" ;; $hint"
  "--points 1        |  | file     | 2 | empty        | lsqfit: --points takes a whole number from 2 to 70, not \"1\" ;; $hint"
  "--points 71       |  | file     | 2 | empty        | lsqfit: --points takes a whole number from 2 to 70, not \"71\" ;; $hint"
  "--points 0x10     |  | file     | 2 | empty        | lsqfit: --points takes a whole number from 2 to 70, not \"0x10\" ;; $hint"
  "--points=         |  | file     | 2 | empty        | lsqfit: missing N after \"--points\" ;; $hint"
  "--coefficients --degree 3 --batch | | file | 2 | empty | lsqfit: unexpected argument \"--batch\" ;; $hint"
  "--interval 4,1    |  | file     | 2 | empty        | lsqfit: --interval takes A,B with A < B, not \"4,1\" ;; $hint"
  "--interval 2,2    |  | file     | 2 | empty        | lsqfit: --interval takes A,B with A < B, not \"2,2\" ;; $hint"
  "--interval 1      |  | file     | 2 | empty        | lsqfit: --interval takes A,B, two decimals, not \"1\" ;; $hint"
  "--interval 1,2,3  |  | file     | 2 | empty        | lsqfit: --interval takes A,B, two decimals, not \"1,2,3\" ;; $hint"
  "--interval 1,     |  | file     | 2 | empty        | lsqfit: --interval takes A,B, two decimals, not \"1,\" ;; $hint"
  "--interval '1, 4' |  | file     | 2 | empty        | lsqfit: --interval takes A,B, two decimals, not \"1, 4\" ;; $hint"
  "--interval '1;4'  |  | file     | 2 | empty        | lsqfit: --interval takes A,B, two decimals, not \"1;4\" ;; $hint"
  "--interval 0x1,4  |  | file     | 2 | empty        | lsqfit: --interval takes A,B, two decimals, not \"0x1,4\" ;; $hint"
  "--interval 1,nan  |  | file     | 2 | empty        | lsqfit: --interval takes finite decimals, not \"1,nan\" ;; $hint"
  "--interval 1,inf  |  | file     | 2 | empty        | lsqfit: --interval takes finite decimals, not \"1,inf\" ;; $hint"
  "--interval -Infinity,4 | | file  | 2 | empty        | lsqfit: --interval takes finite decimals, not \"-Infinity,4\" ;; $hint"
  "--interval 1,1e4933 | | file     | 2 | empty        | lsqfit: --interval takes decimals inside the 80-bit range, not \"1,1e4933\" ;; $hint"
  "--interval        |  | file     | 2 | empty        | lsqfit: missing A,B after \"--interval\" ;; $hint"
  "--function 1,2,3  |  | file     | 2 | empty        | lsqfit: --function takes C1,C2,C3,C4,C5,C6, six decimals, not \"1,2,3\" ;; $hint"
  "--function 1,2,3,4,5,6,7 | | file | 2 | empty       | lsqfit: --function takes C1,C2,C3,C4,C5,C6, six decimals, not \"1,2,3,4,5,6,7\" ;; $hint"
  "--function 0,0,0,0,0,1x | | file | 2 | empty        | lsqfit: --function takes C1,C2,C3,C4,C5,C6, six decimals, not \"0,0,0,0,0,1x\" ;; $hint"
  "--function 0,0,NaN,0,0,0 | | file | 2 | empty       | lsqfit: --function takes finite decimals, not \"0,0,NaN,0,0,0\" ;; $hint"
  "--function 0,0,0,0,0,-1e99999 | | file | 2 | empty  | lsqfit: --function takes decimals inside the 80-bit range, not \"0,0,0,0,0,-1e99999\" ;; $hint"
  "--function 1,2,3,4,5,6 --function 1,2,3,4,5,6 | | file | 2 | empty | lsqfit: repeated argument \"--function\" ;; $hint"
  # Own data: every bad line, its file and number, and nothing on standard output.
  "--batch --data $d/three-numbers | | file | 2 | empty | lsqfit: $d/three-numbers:4: not two numbers x y"
  "--batch --data $d/word | | file | 2 | empty         | lsqfit: $d/word:3: not two numbers x y"
  "--batch --data $d/two-commas | | file | 2 | empty   | lsqfit: $d/two-commas:3: not two numbers x y"
  "--batch --data $d/one-number | | file | 2 | empty   | lsqfit: $d/one-number:2: not two numbers x y"
  "--batch --data $d/nan | | file | 2 | empty          | lsqfit: $d/nan:2: a number that is not finite"
  "--coefficients --data $d/infinity | | file | 2 | empty | lsqfit: $d/infinity:2: a number that is not finite"
  "--batch --data $d/huge | | file | 2 | empty         | lsqfit: $d/huge:2: a number outside the 80-bit range"
  "--batch --data $d/zero | | file | 2 | empty         | lsqfit: $d/zero:2: x is not above 0"
  "--batch --data $d/negative | | file | 2 | empty     | lsqfit: $d/negative:2: x is not above 0"
  "--batch --data $d/70 --degree 2 | | file | 0 | - | "
  "--batch --data $d/71 | | file | 2 | empty           | lsqfit: $d/71:71: more than 70 points"
  "--batch --data $d/empty | | file | 2 | empty        | lsqfit: $d/empty:1: no points: 2 to 70 are needed, with two distinct x"
  "--batch --data $d/comments | | file | 2 | empty     | lsqfit: $d/comments:2: no points: 2 to 70 are needed, with two distinct x"
  "--batch --data $d/one-point | | file | 2 | empty    | lsqfit: $d/one-point:1: fewer than 2 points with distinct x"
  "--batch --data $d/one-x | | file | 2 | empty        | lsqfit: $d/one-x:3: fewer than 2 points with distinct x"
  "--batch --data $d/directory | | file | 2 | empty    | lsqfit: $d/directory:1: cannot be read: Is a directory"
  "--batch --data /proc/self/mem | | file | 2 | empty  | lsqfit: /proc/self/mem:1: cannot be read: Input/output error"
  "--batch --data $d/missing | | file | 2 | empty      | lsqfit: $d/missing: cannot be opened: No such file or directory"
  "--data $d/good --points 5 | | file | 2 | empty      | lsqfit: --data excludes \"--points\" ;; $hint"
  "--interval 1,2 --batch --data $d/good | | file | 2 | empty | lsqfit: --data excludes \"--interval\" ;; $hint"
  "--data=$d/good --function 1,2,3,4,5,6 | | file | 2 | empty | lsqfit: --data excludes \"--function\" ;; $hint"
  "--data - | LSQFIT_GRAPHICS=none | file | 2 | empty   | lsqfit: standard input holds the keys without --batch or --coefficients, not the points of --data \"-\" ;; $hint"
  "--data           |  | file     | 2 | empty        | lsqfit: missing FILE after \"--data\" ;; $hint"
  "--data $d/good --data $d/good | | file | 2 | empty | lsqfit: repeated argument \"--data\" ;; $hint"
  "--batch --data - |  | file     | 2 | empty        | lsqfit: standard input:1: no points: 2 to 70 are needed, with two distinct x"
  # A grid through 0 or below it: refused before the run, one line naming the point.
  "--batch --interval -1,4 |  | file | 2 | empty       | lsqfit: the function is not defined at grid point 0, x = -1e+00: the power x^(c2 x + c3) needs x > 0"
  "--batch --interval -2,2 --points 5 | | file | 2 | empty | lsqfit: the function is not defined at grid point 0, x = -2e+00: the power x^(c2 x + c3) needs x > 0"
  "--coefficients --interval 0,1 | | file | 2 | empty  | lsqfit: the function is not defined at grid point 0, x = 0e+00: the power x^(c2 x + c3) needs x > 0"
  "--interval -0.5,1 | LSQFIT_GRAPHICS=none | file | 2 | empty | lsqfit: the function is not defined at grid point 0, x = -5e-01: the power x^(c2 x + c3) needs x > 0"
  # Standard output is the screen of any run but the one for a file.
  "--save-plot -     |  | file     | 2 | empty        | lsqfit: the plot on standard output needs \"--batch\" ;; $hint"
  # The coefficients draw nothing: no word about the graphics screen.
  "--coefficients    | LSQFIT_GRAPHICS=bogus | file | 0 | coefficients | "
  # A value that names no screen is warned about, then the run goes on as
  # without it (here to the failure path: no display, no terminal).
  "                  | LSQFIT_GRAPHICS=bogus | file | 255 | - | lsqfit: LSQFIT_GRAPHICS=\"bogus\" is none of $valid_screens; the screen is chosen as without it"
  "                  | LSQFIT_GRAPHICS=Window | file | 255 | - | lsqfit: LSQFIT_GRAPHICS=\"Window\" is none of $valid_screens; the screen is chosen as without it"
)
for screen in window sixel kitty iterm symbols none ''; do
  cases+=("                  | LSQFIT_GRAPHICS=$screen | file | * | - | ")
done

# Runs a command with standard output a pipe whose reader has gone; the
# status as a shell shows it. Python ignores SIGPIPE, and passes that on
# unless the signals are restored.
without_reader() {
  local ignored=$1
  shift
  /usr/bin/python3 -c '
import os, subprocess, sys
r, w = os.pipe()
os.close(r)
status = subprocess.run(sys.argv[2:], stdout=w, restore_signals=sys.argv[1] == "default").returncode
sys.exit(128 - status if status < 0 else status)' "$ignored" "$@"
}

trim() { local s=$1; s=${s#"${s%%[![:space:]]*}"}; s=${s%"${s##*[![:space:]]}"}; printf '%s' "$s"; }

for c in "${cases[@]}"; do
  IFS='|' read -r args env out status want errs <<<"$c"
  args=$(trim "$args") env=$(trim "$env") out=$(trim "$out") status=$(trim "$status") want=$(trim "$want")
  errs=$(trim "$errs")
  eval "words=($args)"  # the arguments, '' for an empty one
  target=$tmp/out
  [[ $out == file ]] || target=$out
  run=(env -u DISPLAY -u WAYLAND_DISPLAY -u LSQFIT_GRAPHICS ${env:+"$env"} "$lsqfit" "${words[@]}")
  case $out in
    closed) "${run[@]}" </dev/null >&- 2>"$tmp/err" ;;
    no-reader) without_reader default "${run[@]}" </dev/null 2>"$tmp/err" ;;
    no-reader-ignored) without_reader ignored "${run[@]}" </dev/null 2>"$tmp/err" ;;
    *) "${run[@]}" </dev/null >"$target" 2>"$tmp/err" ;;
  esac
  got=$?
  shown="${args:-(none)}${env:+ with $env}${out:+ >$out}"
  [[ $status == "*" || $got -eq $status ]] || fail "$shown: status $got, not $status"
  case $want in
    -) ;;
    usage) cmp -s "$tmp/out" "$usage" || { fail "$shown: not the usage text"; diff "$usage" "$tmp/out" | head >&2; } ;;
    *) cmp -s "$tmp/out" "$tmp/$want" || { fail "$shown: standard output is not $want"; diff "$tmp/$want" "$tmp/out" | head >&2; } ;;
  esac
  if [[ $out == file && $want != - ]]; then
    grep -q $'\e' "$tmp/out" && fail "$shown: an escape sequence on standard output"
    grep -q $'\r' "$tmp/out" && fail "$shown: a CR on standard output"
  fi
  mapfile -t err_lines <"$tmp/err"
  expected=()
  if [[ -n $errs ]]; then
    rest=$errs
    while [[ $rest == *" ;; "* ]]; do expected+=("${rest%% ;; *}"); rest=${rest#* ;; }; done
    expected+=("$rest")
  fi
  if [[ ${#err_lines[@]} -ne ${#expected[@]} ]]; then
    fail "$shown: ${#err_lines[@]} lines on standard error, not ${#expected[@]}: $(cat "$tmp/err")"
  else
    for i in "${!expected[@]}"; do
      [[ "${err_lines[$i]}" == "${expected[$i]}" ]] || fail "$shown: standard error line $((i + 1)) is '${err_lines[$i]}', not '${expected[$i]}'"
    done
  fi
done

# The graphics failure in both languages: the same lines, the words translated.
LSQFIT_GRAPHICS=none "$lsqfit" </dev/null 2>/dev/null | tr -d '\r' >"$tmp/failed_ru"
LSQFIT_GRAPHICS=none "$lsqfit" --lang en </dev/null 2>/dev/null | tr -d '\r' >"$tmp/failed_en"
grep -qx 'Ошибка инициализации графики!' "$tmp/failed_ru" || fail "no graphics failure line in Russian"
english "$tmp/failed_ru" | cmp -s - "$tmp/failed_en" ||
  { fail "--lang en: the graphics failure is not the Russian one translated"; diff "$tmp/failed_ru" "$tmp/failed_en" >&2; }

# The plot kept from a run for a file: the picture after the curve, pixel for
# pixel, as worked out without the program; nothing else left beside it.
mkdir "$tmp/kept"
if "$lsqfit" --batch --save-plot "$tmp/kept/plot.png" </dev/null >/dev/null 2>"$tmp/err"; then
  "$expected_picture" "$tmp/samples.ppm" "$tmp/curve.ppm" || fail "the expected picture"
  convert "$tmp/kept/plot.png" -depth 8 ppm:"$tmp/kept.ppm" || fail "--batch --save-plot: the PNG does not read back"
  cmp -s "$tmp/kept.ppm" "$tmp/curve.ppm" || fail "--batch --save-plot: the PNG is not the plot after the curve"
  [[ $(ls -A "$tmp/kept") == plot.png ]] || fail "--batch --save-plot left $(ls -A "$tmp/kept")"
else
  fail "--batch --save-plot: status $?: $(cat "$tmp/err")"
fi
# "-" is standard output, which then holds the PNG alone.
if "$lsqfit" --batch --save-plot - </dev/null >"$tmp/stdout.png" 2>"$tmp/err"; then
  convert "$tmp/stdout.png" -depth 8 ppm:"$tmp/stdout.ppm" || fail "--batch --save-plot -: standard output does not read as a PNG"
  cmp -s "$tmp/stdout.ppm" "$tmp/curve.ppm" || fail "--batch --save-plot -: the PNG is not the plot after the curve"
else
  fail "--batch --save-plot -: status $?: $(cat "$tmp/err")"
fi

# The annotated plot kept: axes and legend, and no hint, which is for a pause.
if "$lsqfit" --batch --annotate --save-plot "$tmp/kept/annotated.png" </dev/null >/dev/null 2>"$tmp/err"; then
  hint=$(convert "$tmp/kept/annotated.png" -crop 640x14+0+463 +repage -format '%[max]' info:)
  legend=$(convert "$tmp/kept/annotated.png" -crop 640x14+0+10 +repage -format '%[max]' info:)
  [[ $hint == 0 ]] || fail "--annotate --save-plot: the hint line is kept"
  [[ $legend != 0 ]] || fail "--annotate --save-plot: no legend"
else
  fail "--batch --annotate --save-plot: status $?: $(cat "$tmp/err")"
fi

# The coefficients: 16 lines, a0..a15, LF ends, each of them the reference's.
"$lsqfit" --coefficients </dev/null >"$tmp/out" 2>/dev/null
[[ $(grep -c '' "$tmp/out") -eq 16 ]] || fail "--coefficients: not 16 lines"
for i in $(seq 0 15); do
  grep -q "^a$i [-0-9]" "$tmp/out" || fail "--coefficients: no line for a$i"
done

# What --help lists: every exit status the README gives and every variable it names.
readme=$(dirname "$usage")/../../README.md
for s in 0 1 2 255 200 205 207 216; do
  grep -qE "^  ([0-9]+, )*$s(,|  | *$)" "$usage" || fail "--help does not list exit status $s"
done
readme_variables=$(grep -oE '^- `[A-Z0-9_]+`(, `[A-Z0-9_]+`)*' "$readme" | grep -oE '[A-Z0-9_]+')
[[ -n $readme_variables ]] || fail "the README lists no environment variable"
for v in $readme_variables COLORTERM TERM_PROGRAM; do
  grep -qE "(^|[ ,])$v([ ,]|$)" "$usage" || fail "--help does not name the variable $v"
done

# The options: the parser's one table, and in the same order the usage's
# Options section (each option as its line starts, before the two blanks of
# its description), the man page's and the README's list.
"$option_rows" >"$tmp/table" || fail "the table of options cannot be listed"
[[ -s $tmp/table ]] || fail "the table of options is empty"
awk '/^Options:$/ { on = 1; next } /^[^ ]/ { on = 0 } on && /^  -/' "$usage" |
  sed -E 's/^  //; s/  .*//; s/ +$//' >"$tmp/usage_options"
[[ -s $tmp/usage_options ]] || fail "the usage's Options section lists no option"
cmp -s "$tmp/table" "$tmp/usage_options" ||
  { fail "the usage's options are not the table's"; diff "$tmp/table" "$tmp/usage_options" >&2; }
awk '/^The options:$/ { on = 1; next } on && /^[^- ]/ { on = 0 } on && /^- `/' "$readme" |
  sed -E 's/^- `([^`]*)`.*/\1/' >"$tmp/readme_options"
[[ -s $tmp/readme_options ]] || fail "the README lists no option"
cmp -s "$tmp/table" "$tmp/readme_options" ||
  { fail "the README's options are not the table's"; diff "$tmp/table" "$tmp/readme_options" >&2; }
MANWIDTH=200 man -l "$page" 2>/dev/null |
  awk '/^OPTIONS$/ { on = 1; next } /^[A-Z]/ { on = 0 } on && /^ +-/' |
  sed -E 's/^ +//; s/  .*//; s/ +$//' >"$tmp/page_options"
[[ -s $tmp/page_options ]] || fail "the man page lists no option"
cmp -s "$tmp/table" "$tmp/page_options" ||
  { fail "the man page's options are not the table's"; diff "$tmp/table" "$tmp/page_options" >&2; }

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
# At 80 columns no line is longer and no word is broken.
narrow=$(COLUMNS=80 MANWIDTH=80 man -l "$page" 2>/dev/null)
long=$(awk 'length($0) > 80' <<<"$narrow")
[[ -z "$long" ]] || fail "the man page passes 80 columns: $long"
grep -qE '[a-z]-$' <<<"$narrow" && fail "the man page breaks a word at 80 columns: $(grep -E '[a-z]-$' <<<"$narrow")"
awk 'length($0) > 80' "$usage" | grep -q . && fail "--help passes 80 columns"

# An install under a prefix, and one staged under DESTDIR at the configured prefix.
cmake --install "$build" --prefix "$tmp/usr" >/dev/null || fail "cmake --install --prefix failed"
for f in bin/lsqfit share/man/man1/lsqfit.1; do [[ -f "$tmp/usr/$f" ]] || fail "not installed: $f"; done
[[ "$("$tmp/usr/bin/lsqfit" --version 2>&1)" == "lsqfit $version" ]] || fail "the installed program does not run"
DESTDIR="$tmp/stage" cmake --install "$build" >/dev/null || fail "cmake --install with DESTDIR failed"
for f in bin/lsqfit share/man/man1/lsqfit.1; do [[ -f "$tmp/stage$prefix/$f" ]] || fail "not staged: $prefix/$f"; done

[[ $failures -eq 0 ]] || exit 1
echo "command-line test passed"
