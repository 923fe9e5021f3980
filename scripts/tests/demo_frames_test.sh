#!/usr/bin/env bash
# The demo's last lines, from a real run on a built tree:
#   scripts/tests/demo_frames_test.sh BUILD_DIR
# A small clip gives a contact sheet, and the demo names it. A 3840x2160 clip,
# whose frames the player host drops as too large for the frame mapping,
# gives no sheet and no "contact sheet:" line; the stand-in and the demo say
# why on screen, with the largest frame the mapping takes.
set -euo pipefail
build=$(realpath -- "$1")
demo="$(dirname "$0")/../demo.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
  echo "$*" >&2
  exit 1
}

# A few frames of one colour encode and decode fast, even at 3840x2160.
ffmpeg -v error -y -f lavfi -i testsrc2=size=64x48:rate=25 -frames:v 3 -c:v libx264 -pix_fmt yuv420p \
  "$work/small.mp4"
ffmpeg -v error -y -f lavfi -i color=c=blue:size=3840x2160:rate=25 -frames:v 2 -c:v libx264 -pix_fmt yuv420p \
  "$work/large.mp4"

status=0
VANTEL_BUILD_DIR="$build" VANTEL_DEMO_DIR="$work/small" bash "$demo" "$work/small.mp4" >"$work/out" 2>&1 ||
  status=$?
[ "$status" -eq 0 ] || fail "small clip: status $status: $(cat "$work/out")"
grep -qx 'frames 3 reference 3 matched 3 dropped 0 bad 0 psnr min 99.00 mean 99.00 dB' "$work/out" ||
  fail "small clip: no comparison line: $(cat "$work/out")"
grep -qxF "contact sheet: $work/small/contact-sheet.png" "$work/out" || fail "small clip: no sheet line: $(cat "$work/out")"
[ -s "$work/small/contact-sheet.png" ] || fail "small clip: no sheet written"

status=0
VANTEL_BUILD_DIR="$build" VANTEL_DEMO_DIR="$work/large" bash "$demo" "$work/large.mp4" >"$work/out" 2>&1 ||
  status=$?
[ "$status" -eq 1 ] || fail "large clip: status $status: $(cat "$work/out")"
[ ! -e "$work/large/contact-sheet.png" ] || fail "large clip: a sheet was written"
! grep -q '^contact sheet:' "$work/out" || fail "large clip: names a sheet: $(cat "$work/out")"
grep -qF "  messenger: frames of 3840x2160 take 24883200 bytes, more than the frame mapping's 13824000:" \
  "$work/out" || fail "large clip: the stand-in did not say why: $(cat "$work/out")"
grep -qxF "demo: no contact sheet: the clip's 3840x2160 frames do not fit the frame mapping, which takes frames of at\
 most 13,824,000 bytes (such as 2560x1800 or 1920x1080); the player host dropped every one" "$work/out" ||
  fail "large clip: the demo did not say why: $(cat "$work/out")"
grep -qx 'frames 0 reference 2 matched 0 dropped 2 bad 0 psnr min none mean none dB' "$work/out" ||
  fail "large clip: no comparison line: $(cat "$work/out")"
echo "a small clip's sheet named; a 3840x2160 clip: no sheet, no sheet line, and the mapping's limit said"
