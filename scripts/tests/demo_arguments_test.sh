#!/usr/bin/env bash
# The demo's arguments are checked before anything is installed or built:
# --help prints the usage, and a CLIP that is not a readable file (a missing
# file, a folder) is refused with a message, no build folder made.
set -euo pipefail
demo="$(dirname "$0")/../demo.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
  echo "$*" >&2
  exit 1
}

bash "$demo" --help >"$work/out" 2>"$work/err" || fail "--help failed: $(cat "$work/err")"
grep -q '^usage: scripts/demo.sh \[CLIP\]' "$work/out" || fail "--help printed: $(cat "$work/out")"
grep -q '99.00' "$work/out" || fail "--help does not say what 99.00 means"

for clip in "$work/missing.mp4" "$work"; do
  status=0
  VANTEL_BUILD_DIR="$work/build" bash "$demo" "$clip" >"$work/out" 2>"$work/err" || status=$?
  [ "$status" -eq 2 ] || fail "$clip: status $status"
  grep -qF "demo: CLIP \"$clip\" is not a readable file" "$work/err" || fail "$clip: said $(cat "$work/err")"
  [ ! -e "$work/build" ] || fail "$clip: a build folder was made"
done

status=0
VANTEL_BUILD_DIR="$work/build" bash "$demo" --frames >"$work/out" 2>"$work/err" || status=$?
[ "$status" -eq 2 ] && grep -q 'unknown option --frames' "$work/err" || fail "an unknown option: $status $(cat "$work/err")"
[ ! -e "$work/build" ] || fail "a build folder was made"
echo "usage printed; a missing file, a folder and an unknown option refused before any build"
