#!/usr/bin/env bash
# The build scripts' folder variables, given relative, are taken from the
# folder the script is started in, as a path on the command line would be,
# not from the clone. A stub cmake on PATH notes the folder it is given and
# fails, which ends each script before any build.
set -euo pipefail
scripts=$(realpath -- "$(dirname "$0")/..")
source "$(dirname "$0")/cmake_stub.sh"

for case in "test.sh VANTEL_CI_BUILD_DIR" "tsan.sh VANTEL_TSAN_BUILD_DIR" "bench.sh VANTEL_BENCH_BUILD_DIR"; do
  read -r script variable <<<"$case"
  : >"$CMAKE_STUB_CALLS"
  status=0
  (cd "$work/caller" && env -u VANTEL_CHECK_FORMAT -u VANTEL_CHECK_TARGET_GRAPH PATH="$work/stub:$PATH" \
    "$variable=mine" bash "$scripts/$script") >"$work/out" 2>&1 || status=$?
  [ "$status" -ne 0 ] || fail "$script: went on past the stub cmake: $(cat "$work/out")"
  [ "$(head -n 1 "$CMAKE_STUB_CALLS")" = "$work/caller/mine" ] ||
    fail "$script: $variable=mine built in \"$(head -n 1 "$CMAKE_STUB_CALLS")\": $(cat "$work/out")"
done
echo "relative build folders taken from the current folder by test.sh, tsan.sh and bench.sh"
