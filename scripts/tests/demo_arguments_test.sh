#!/usr/bin/env bash
# The demo's arguments are checked before anything is installed or built:
# --help prints the usage, and a CLIP that is not a readable file (a missing
# file, a folder) or one the run would replace, and a demo folder that is a
# file, are refused with a message, no build folder made.
set -euo pipefail
demo=$(realpath -- "$(dirname "$0")/../demo.sh")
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

# A CLIP that is one of the files a run replaces would be gone before the host
# read it; a demo folder that is a file cannot hold the demo's files. Both are
# refused before any build (a stub cmake on PATH fails at once if one is
# started). The build folder, relative, is taken from the current folder.
mkdir -p "$work/stub" "$work/caller/b/demo/log" "$work/caller/notes"
printf '#!/bin/sh\necho "stub cmake $*"\nexit 99\n' >"$work/stub/cmake"
chmod +x "$work/stub/cmake"
echo "an earlier run's sheet" >"$work/caller/b/demo/contact-sheet.png"
echo "an earlier run's log" >"$work/caller/b/demo/log/player_20240101.hlog"
echo "the user's" >"$work/caller/notes.txt"
for clip in b/demo/contact-sheet.png b/demo/log/player_20240101.hlog; do
  status=0
  (cd "$work/caller" && PATH="$work/stub:$PATH" VANTEL_BUILD_DIR=b bash "$demo" "$clip") >"$work/out" 2>"$work/err" ||
    status=$?
  [ "$status" -eq 2 ] || fail "$clip: status $status: $(cat "$work/out" "$work/err")"
  grep -qF "demo: CLIP \"$clip\" is the demo's own $work/caller/$clip, which a run replaces" "$work/err" ||
    fail "$clip: said $(cat "$work/err")"
  [ -e "$work/caller/$clip" ] || fail "$clip: removed"
done
status=0
(cd "$work/caller" && PATH="$work/stub:$PATH" VANTEL_DEMO_DIR=notes.txt bash "$demo") >"$work/out" 2>"$work/err" ||
  status=$?
[ "$status" -eq 2 ] && grep -qF "demo: the demo's folder \"$work/caller/notes.txt\" is not a folder" "$work/err" ||
  fail "a file as the demo's folder: status $status: $(cat "$work/out" "$work/err")"
[ "$(cat "$work/caller/notes.txt")" = "the user's" ] || fail "the user's file named as the demo's folder changed"
echo "usage printed; a missing file, a folder, an unknown option, a CLIP the run replaces and a file as the" \
  "demo's folder refused before any build"
