#!/usr/bin/env bash
# The demo's folder on a real run on a built tree:
#   scripts/tests/demo_folder_test.sh BUILD_DIR
# The folder is the user's, named relative to the current folder, and holds
# the user's files, the CLIP itself under the name of the demo's own test clip,
# and files of an earlier run. The run plays the CLIP; it replaces the earlier
# run's files, keeps every other file, and prints the paths of the folder the
# user meant.
set -euo pipefail
build=$(realpath -- "$1")
demo=$(realpath -- "$(dirname "$0")/../demo.sh")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
  echo "$*" >&2
  exit 1
}

mine="$work/caller/mine"
mkdir -p "$mine/log"
ffmpeg -v error -y -f lavfi -i testsrc2=size=64x48:rate=25 -frames:v 3 -c:v libx264 -pix_fmt yuv420p \
  "$mine/clip.mp4"
cp "$mine/clip.mp4" "$work/clip.mp4"
echo "the user's" >"$mine/notes.txt"
echo "the user's" >"$mine/log/notes.txt"
echo "an earlier run's line" >"$mine/messenger.txt"
echo "an earlier run's sheet" >"$mine/contact-sheet.png"

status=0
(cd "$work/caller" && VANTEL_BUILD_DIR="$build" VANTEL_DEMO_DIR=mine bash "$demo" mine/clip.mp4) >"$work/out" 2>&1 ||
  status=$?
[ "$status" -eq 0 ] || fail "status $status: $(cat "$work/out")"
grep -qx 'frames 3 reference 3 matched 3 dropped 0 bad 0 psnr min 99.00 mean 99.00 dB' "$work/out" ||
  fail "no comparison line: $(cat "$work/out")"
grep -qxF "contact sheet: $mine/contact-sheet.png" "$work/out" || fail "no sheet line: $(cat "$work/out")"
cmp -s "$mine/clip.mp4" "$work/clip.mp4" || fail "the CLIP was removed or changed"
for f in notes.txt log/notes.txt; do
  [ "$(cat "$mine/$f")" = "the user's" ] || fail "the user's $f was lost"
done
[ "$(head -c 4 "$mine/contact-sheet.png" | od -An -tx1 | tr -d ' ')" = 89504e47 ] ||
  fail "the earlier run's sheet was not replaced"
! grep -q "an earlier run's" "$mine/messenger.txt" || fail "the earlier run's lines are still in messenger.txt"
ls "$mine"/log/player_*.hlog >/dev/null || fail "no host log in $mine/log: $(ls "$mine/log")"
echo "the CLIP played from the user's folder; the user's files kept, the earlier run's replaced"
