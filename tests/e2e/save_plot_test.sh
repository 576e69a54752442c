#!/usr/bin/env bash
# The file --save-plot writes, among other users' files: a table of cases run
# with --batch, by root or by nobody, in a folder of the test's own. Each case
# prepares its files (nobody's made as nobody), may have the injection library
# swap a name for another as nobody at the moment the program has looked at
# it, and says the status, standard error and what the files must be after.
# In every case root's file beside the shared folder keeps its content and no
# temporary file is left anywhere.
# Usage: save_plot_test.sh LSQFIT INJECT_LIBRARY
set -uo pipefail
lsqfit=$1 inject=$2
if [[ $(id -u) -ne 0 ]] || ! id nobody >/dev/null 2>&1; then
  echo "the cases need root and the user nobody"
  exit 77
fi
tmp=$(mktemp -d)
chmod 755 "$tmp"
trap 'rm -rf "$tmp"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
as_nobody() { setpriv --reuid=nobody --regid=nogroup --clear-groups "$@"; }
long_name=$(printf 'n%.0s' $(seq 251)).png
png_signature=$'\x89PNG'

# Each case, fields split by "|": what it shows | who runs the program | FILE
# (in the case's folder) | its preparation, run in that folder | the injection,
# if any, and the swap's FROM (into the name FILE) | a limit set before the
# run | the status | standard error (FILE stands for the argument) | a check
# run after, in the folder.
# The folder holds: shared/ (root's, sticky and writable by all, as /tmp),
# own/ (nobody's) and victim (root's, outside both).
cases=(
  # What is not a regular file is refused unopened; the program does not wait on a FIFO.
  "a FIFO | root | shared/plot.png | nob mkfifo shared/plot.png | | | 1 | lsqfit: cannot write FILE: it is a FIFO, not a regular file | [[ -p shared/plot.png ]]"
  # A reader waiting on the FIFO would see an open by the program as an end.
  "a FIFO with a reader waiting | root | shared/plot.png | nob mkfifo shared/plot.png; { timeout 20 cat shared/plot.png >/dev/null; echo ended >reader; } & | | | 1 | lsqfit: cannot write FILE: it is a FIFO, not a regular file | sleep 0.3; [[ ! -e reader ]]; waiting=\$?; timeout 5 sh -c ': >shared/plot.png'; exit \$waiting"
  "a device | root | /dev/null | | | | 1 | lsqfit: cannot write FILE: it is a character device, not a regular file | [[ -c /dev/null ]]"
  "the runner's link to a device | root | shared/plot.png | ln -s /dev/null shared/plot.png | | | 1 | lsqfit: cannot write FILE: it is a character device, not a regular file | [[ -L shared/plot.png ]]"
  "a socket | root | shared/plot.sock | nob /usr/bin/python3 -c 'import socket; socket.socket(socket.AF_UNIX).bind(\"shared/plot.sock\")' | | | 1 | lsqfit: cannot write FILE: it is a socket, not a regular file | [[ -S shared/plot.sock ]]"
  "a folder | root | shared/plot | nob mkdir shared/plot | | | 1 | lsqfit: cannot write FILE: Is a directory | [[ -d shared/plot ]]"
  # Another user's link is never followed, in a shared folder or in their own.
  "another user's link in a shared folder | root | shared/plot.png | nob ln -s ../victim shared/plot.png | | | 1 | lsqfit: cannot write FILE: it is another user's link | [[ -L shared/plot.png ]]"
  "another user's link in their folder | root | own/plot.png | nob ln -s ../victim own/plot.png | | | 1 | lsqfit: cannot write FILE: it is another user's link | [[ -L own/plot.png ]]"
  "another user's link on the way | root | own/up/victim | nob ln -s .. own/up | | | 1 | lsqfit: cannot write FILE: it is another user's link | [[ -L own/up ]]"
  "the runner's link on the way | root | shared/mine/plot.png | ln -s ../own shared/mine | | | 0 | | [[ \$(head -c4 own/plot.png) == \"\$png_signature\" ]]"
  # Swapped at the moment between the look and the open.
  "a link to a device, then to root's file | root | own/plot.png | nob ln -s /dev/null own/plot.png; nob ln -s ../victim own/next | swap-after-look own/next | | 1 | lsqfit: cannot write FILE: it was replaced by another file while being opened | [[ \$(readlink own/plot.png) == ../victim ]]"
  "the runner's link to a FIFO whose name is then a link to root's file | root | shared/plot.png | nob mkfifo own/fifo; ln -s ../own/fifo shared/plot.png; nob ln -s ../victim own/next | swap-after-look own/next own/fifo | | 1 | lsqfit: cannot write FILE: it is a FIFO, not a regular file | [[ -L own/fifo ]]"
  "a regular file, then a link to root's file | root | shared/plot.png | nob sh -c 'echo theirs >shared/plot.png'; nob ln -s ../victim shared/next | swap-after-look shared/next | | 1 | lsqfit: cannot write FILE: it was replaced by another file while being opened | [[ -L shared/plot.png ]]"
  "a regular file, then another | root | shared/plot.png | nob sh -c 'echo theirs >shared/plot.png; echo other >shared/next' | swap-after-look shared/next | | 1 | lsqfit: cannot write FILE: it was replaced by another file while being opened | [[ \$(cat shared/plot.png) == other ]]"
  # What the file replaced keeps, and what a shell's > would refuse.
  "a read-only file, for its owner | nobody | own/plot.png | nob sh -c 'echo old >own/plot.png; chmod 444 own/plot.png' | | | 1 | lsqfit: cannot write FILE: Permission denied | [[ \$(cat own/plot.png) == old ]]"
  "another user's file | nobody | shared/plot.png | echo old >shared/plot.png | | | 1 | lsqfit: cannot write FILE: Permission denied | [[ \$(cat shared/plot.png) == old ]]"
  "the runner's own link, as nobody | nobody | own/link.png | nob sh -c 'echo old >own/plot.png; ln -s plot.png own/link.png' | | | 0 | | [[ -L own/link.png && \$(head -c4 own/plot.png) == \"\$png_signature\" ]]"
  "a group the runner is not in | nobody | own/plot.png | nob sh -c 'echo old >own/plot.png'; chown nobody:root own/plot.png; chmod 664 own/plot.png | | | 0 | | [[ \$(stat -c '%a %U %G' own/plot.png) == '664 nobody nogroup' ]]"
  "a read-only file, for root | root | own/plot.png | nob sh -c 'echo old >own/plot.png; chmod 400 own/plot.png' | | | 0 | | [[ \$(stat -c '%a %U %G' own/plot.png) == '400 nobody nogroup' && \$(head -c4 own/plot.png) == \"\$png_signature\" ]]"
  "a name of 255 bytes | nobody | own/$long_name | | | | 0 | | [[ \$(head -c4 own/$long_name) == \"\$png_signature\" ]]"
  # A file-size limit or an ending signal while the temporary file is there.
  "a file-size limit | root | shared/plot.png | echo old >shared/plot.png | | ulimit -f 1 | 1 | lsqfit: cannot write FILE: File too large | [[ \$(cat shared/plot.png) == old ]]"
  "SIGTERM while written | root | shared/plot.png | echo old >shared/plot.png | term-at-fsync | | 143 | | [[ \$(head -c4 shared/plot.png) == \"\$png_signature\" ]]"
  "SIGHUP while written | root | shared/plot.png | echo old >shared/plot.png | hup-at-fsync | | 129 | | [[ \$(head -c4 shared/plot.png) == \"\$png_signature\" ]]"
)

trim() { local s=$1; s=${s#"${s%%[![:space:]]*}"}; s=${s%"${s##*[![:space:]]}"}; printf '%s' "$s"; }

n=0
for c in "${cases[@]}"; do
  IFS='|' read -r what runner file setup injection limit status err check <<<"$c"
  what=$(trim "$what") runner=$(trim "$runner") file=$(trim "$file") setup=$(trim "$setup")
  injection=$(trim "$injection") limit=$(trim "$limit") status=$(trim "$status") err=$(trim "$err")
  check=$(trim "$check")
  n=$((n + 1))
  work=$tmp/$n
  mkdir -p "$work/shared" "$work/own"
  chmod 1777 "$work/shared"
  chown nobody:nogroup "$work/own"
  chmod 755 "$work" "$work/own"
  echo "root's own" >"$work/victim"
  (
    cd "$work" || exit 1
    nob() { as_nobody "$@"; }
    eval "$setup"
  ) || { fail "$what: the preparation failed"; continue; }

  environment=(env -u DISPLAY -u WAYLAND_DISPLAY -u LSQFIT_GRAPHICS)
  if [[ -n $injection ]]; then
    read -r action from to <<<"$injection"
    environment+=(LD_PRELOAD="$inject" LSQFIT_INJECT="$action" ASAN_OPTIONS=detect_leaks=0:verify_asan_link_order=0)
    [[ -n ${from:-} ]] && environment+=(LSQFIT_SWAP_FROM="$work/$from" LSQFIT_SWAP_TO="$work/${to:-$file}")
  fi
  runner_command=()
  [[ $runner == nobody ]] && runner_command=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
  argument=$file
  [[ $file == /* ]] || argument=$work/$file
  # (The shell's own word on a run ended by a signal goes nowhere.)
  {
    (
      cd "$work" || exit 1
      eval "${limit:-:}"
      exec timeout -k 5 20 "${runner_command[@]}" "${environment[@]}" "$lsqfit" --batch --save-plot "$argument"
    ) </dev/null >/dev/null 2>"$tmp/err"
    got=$?
  } 2>/dev/null
  [[ $got -eq $status ]] || fail "$what: status $got, not $status"
  expected=${err//FILE/$argument}
  got_err=$(cat "$tmp/err")
  [[ "$got_err" == "$expected" ]] || fail "$what: standard error is '$got_err', not '$expected'"
  [[ $(cat "$work/victim") == "root's own" ]] || fail "$what: root's file was written"
  left=$(find "$work" -name '.lsqfit-*' -o -name '.plot*')
  [[ -z $left ]] || fail "$what: left behind: $left"
  (cd "$work" && eval "$check") || fail "$what: after the run, not: $check"
done

[[ $failures -eq 0 ]] || exit 1
echo "save-plot file test passed: $n cases"
