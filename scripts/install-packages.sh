#!/usr/bin/env bash
# Installs the packages of packages.txt that are missing.
# Usage: install-packages.sh USE...   (e.g. "build" or "build test")
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
list="$here/packages.txt"

wanted=()
for use in "$@"; do
  while read -r kind name; do
    [[ -z "$kind" || "$kind" == \#* ]] && continue
    [[ "$kind" == "$use" ]] && wanted+=("$name")
  done <"$list"
done

missing=()
for name in "${wanted[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$name" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$name")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

if [[ $(id -u) -eq 0 ]]; then
  sudo=()
elif command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then
  sudo=(sudo -n)
elif command -v sudo >/dev/null 2>&1 && [[ -t 0 ]]; then
  sudo=(sudo)
else
  echo "lsqfit: these packages are missing: ${missing[*]}" >&2
  echo "lsqfit: install them as root: apt-get install ${missing[*]}" >&2
  exit 1
fi

echo "lsqfit: installing ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
if ! "${sudo[@]}" apt-get -o DPkg::Lock::Timeout=600 install -y -q --no-install-recommends "${missing[@]}" </dev/null; then
  "${sudo[@]}" apt-get -o DPkg::Lock::Timeout=600 update -q </dev/null
  "${sudo[@]}" apt-get -o DPkg::Lock::Timeout=600 install -y -q --no-install-recommends "${missing[@]}" </dev/null
fi
