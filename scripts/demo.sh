#!/usr/bin/env bash
# The main job for now: the messenger stand-in starts the sub-process program
# (subproc_demo), completes the handshake, shows a few calls with their decoded
# replies, then goes away; the sub-process notices and ends by itself.
# Installs the dependencies and builds the two programs in ./build first when
# needed. Extra arguments go to messenger_standin (e.g. call steps such as
# @echo=string s:hi%20there; the step syntax is in tools/messenger/CallScript.h).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${VANTEL_BUILD_DIR:-$(pwd)/build}
if [ "$(id -u)" -eq 0 ] || command -v sudo >/dev/null 2>&1; then
  bash scripts/install-deps.sh
fi
if [ ! -f "$build/build.ninja" ]; then
  cmake -S . -B "$build" -G Ninja
fi
cmake --build "$build" --target messenger_standin subproc_demo
log_dir="$build/demo-log"
status=0
"$build/bin/messenger_standin" "--hlog_path=$log_dir" "$@" || status=$?
echo "the sub-process's log: $log_dir (read it with: /usr/bin/python3 base/log/tests/hlog_read.py FILE)"
exit $status
