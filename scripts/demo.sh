#!/usr/bin/env bash
# The main job: the messenger stand-in starts the player host VantelPlayer,
# makes a frame-mode player on a window of its own with the window's frame
# mapping, plays a clip, reads every frame from the mapping at the offsets the
# host posts, and writes a contact sheet PNG of the frames plus one line that
# compares them with FFmpeg's own BGR24 decode (PSNR per frame, min and mean).
#
#   scripts/demo.sh [CLIP]
#
# Without CLIP a 3-second test clip is made with FFmpeg. Installs the
# dependencies and builds into the clone's build/ first when needed
# (VANTEL_BUILD_DIR picks another folder). The demo's files land in
# <build>/demo/ (VANTEL_DEMO_DIR picks another folder); a run replaces those
# of an earlier one and nothing else there.
set -euo pipefail

usage() {
  cat <<'EOF'
usage: scripts/demo.sh [CLIP]

Plays CLIP (a media file; without it a 3-second FFmpeg test clip) through the
player host VantelPlayer, started by the messenger stand-in, reads every frame
from the window's frame mapping and compares it with FFmpeg's own BGR24 decode:

  frames N reference M matched K dropped D bad B psnr min X mean Y dB

N frames were read, the reference decode has M; K of the read frames match
one of them at 40 dB PSNR or more, D reference frames have no read frame, and
B read frames match none (each is compared with the frame it comes closest
to). The PSNR figures are those of every read frame, capped at 99.00, which
means equal. The demo ends with 1 when a frame is bad or none matched.

Frames of 4:4:4 and 10-bit clips are converted with swscale's fast bilinear
mode: they equal FFmpeg's decode with -sws_flags fast_bilinear given after -i,
  ffmpeg -i CLIP -sws_flags fast_bilinear -f rawvideo -pix_fmt bgr24 ref.bgr
and are about 20 to 30 dB from the default decode, so they count as bad.

The frame mapping takes frames of at most 13,824,000 bytes (3 bytes a pixel,
rows padded to 4 bytes), such as 2560x1800 or 1920x1080; the player host
drops larger frames (3840x2160 among them), and the demo says so.

Writes a contact sheet of the frames to <build>/demo/contact-sheet.png when
any frame was read. Installs what is missing and builds into the clone's
build/ first when needed (VANTEL_BUILD_DIR picks another folder; VANTEL_DEMO_DIR
another folder for the demo's files than <build>/demo; a relative one is taken
from the folder the demo is started in). The demo's files there are clip.mp4
(the test clip, made only without CLIP), ref.bgr, frames.bgr,
contact-sheet.png and its .json, messenger.txt, and the player host's log
files in log/ (player_*.hlog, player.mmap3): a run replaces those of an
earlier one and leaves everything else in the folder alone. A CLIP that is one
of them (other than clip.mp4) is refused.
EOF
}

# The arguments are checked before anything is installed or built.
clip=
case $# in
  0) ;;
  1)
    case $1 in
      -h | --help)
        usage
        exit 0
        ;;
      -*)
        echo "demo: unknown option $1" >&2
        usage >&2
        exit 2
        ;;
    esac
    if [ ! -f "$1" ] || [ ! -r "$1" ]; then
      echo "demo: CLIP \"$1\" is not a readable file" >&2
      exit 2
    fi
    # A path relative to where the demo was started, before it changes folder.
    clip=$(realpath -- "$1")
    ;;
  *)
    echo "demo: one CLIP at most" >&2
    usage >&2
    exit 2
    ;;
esac

# The folders the environment names are taken from where the demo was
# started too, as the CLIP is: the paths the demo prints are then the ones
# the user meant.
from_caller() {
  case $1 in
    /*) printf '%s\n' "$1" ;;
    *) realpath -m -- "$1" ;;
  esac
}
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build
[ -z "${VANTEL_BUILD_DIR:-}" ] || build=$(from_caller "$VANTEL_BUILD_DIR")
out=$build/demo
[ -z "${VANTEL_DEMO_DIR:-}" ] || out=$(from_caller "$VANTEL_DEMO_DIR")
if [ -e "$out" ] && [ ! -d "$out" ]; then
  echo "demo: the demo's folder \"$out\" is not a folder" >&2
  exit 2
fi
# The files the demo writes into its folder, and only these, are its own: the
# folder may hold anything else of the user's (the CLIP too), so an earlier
# run's files are replaced one by one, never the folder as a whole. The host
# names its log files after the prefix "player" the stand-in gives it.
own=("$out/ref.bgr" "$out/frames.bgr" "$out/contact-sheet.png" "$out/contact-sheet.png.json" "$out/messenger.txt"
  "$out/log/player.mmap3")
for f in "$out"/log/player_[0-9][0-9][0-9][0-9][0-9][0-9][0-9][0-9]*.hlog; do
  [ ! -e "$f" ] || own+=("$f")
done
if [ -z "$clip" ]; then
  own+=("$out/clip.mp4")
else
  # Such a CLIP would be gone, or overwritten, before the host has read it.
  for f in "${own[@]}"; do
    if [ "$clip" -ef "$f" ]; then
      echo "demo: CLIP \"$1\" is the demo's own $f, which a run replaces: copy it elsewhere first" >&2
      exit 2
    fi
  done
fi

cd "$root"
source scripts/lib/demo-standin.sh
if [ "$(id -u)" -eq 0 ] || command -v sudo >/dev/null 2>&1; then
  bash scripts/install-deps.sh
fi
if [ ! -f "$build/build.ninja" ]; then
  cmake -S . -B "$build" -G Ninja
fi
cmake --build "$build" --target messenger_standin VantelPlayer mp_child
rm -f -- "${own[@]}"
mkdir -p "$out"

if [ -z "$clip" ]; then
  clip="$out/clip.mp4"
  ffmpeg -v error -y -f lavfi -i testsrc2=size=320x240:rate=25 -f lavfi -i sine=frequency=440 -t 3 \
    -c:v libx264 -pix_fmt yuv420p -c:a aac "$clip"
fi
size=$(ffprobe -v error -select_streams v:0 -show_entries stream=width,height -of csv=s=x:p=0 "$clip")
ffmpeg -v error -y -i "$clip" -f rawvideo -pix_fmt bgr24 "$out/ref.bgr"

# The stand-in reads its steps from a pipe; the script answers its events.
log="$out/messenger.txt"
standin_start "$build/bin/messenger_standin" "--child=$build/bin/VantelPlayer" --process_name=vp \
  --rpc_timeout=5000 "--hlog_path=$out/log" "--frames=$out" "--frame_window_size=$size" --stdin
# Prints the stand-in's lines (notices only into the log) until one starts with $1.
wait_for() {
  local line
  while IFS= read -r -t 120 line <&"$from"; do
    echo "$line" >>"$log"
    case $line in notice*) ;; *) echo "  $line" ;; esac
    case $line in "$1"*) return 0 ;; esac
  done
  echo "demo: no \"$1\" from the messenger stand-in" >&2
  return 1
}
wait_for "messenger: frame window"
echo '@ipc_createPlayerCore=int b:0' >&"$to"
wait_for "call ipc_createPlayerCore"
echo "@ipc_initPlayer i:1 w:demo w:$clip l:0 b:0 b:0 b:1 b:0 i:WINDOW f:100 b:0 f:1 i:0 i:0" >&"$to"
wait_for "received ipc_OnPrepared"
echo '@ipc_start i:1' >&"$to"
wait_for "received ipc_OnCompletion"
echo '@ipc_destroyPlayerCore i:1' >&"$to"
exec {to}>&-
wait_for "child exited"
wait_for "messenger: frames read" || true
standin_end

width=$(sed -n 's/^notice 0 //p' "$log" | head -n1)
height=$(sed -n 's/^notice 1 //p' "$log" | head -n1)
status=0
/usr/bin/python3 tools/messenger/frame_compare.py --frames "$out/frames.bgr" --reference "$out/ref.bgr" \
  --width "$width" --height "$height" --png "$out/contact-sheet.png" || status=$?
if [ -f "$out/contact-sheet.png" ]; then
  echo "contact sheet: $out/contact-sheet.png"
elif grep -q '^messenger: frames of .* more than the frame mapping' "$log"; then
  echo "demo: no contact sheet: the clip's ${width}x${height} frames do not fit the frame mapping, which takes" \
    "frames of at most 13,824,000 bytes (such as 2560x1800 or 1920x1080); the player host dropped every one"
else
  echo "demo: no contact sheet: no frame was read"
fi
echo "the player host's log: $out/log (read it with: /usr/bin/python3 $root/base/log/tests/hlog_read.py FILE)"
exit $status
