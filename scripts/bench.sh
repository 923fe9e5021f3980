#!/usr/bin/env bash
# Builds Release and runs every benchmark (outside CI). Extra arguments go to each benchmark.
# VANTEL_BENCH_JOBS caps the build's parallel jobs (default: one per processor).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${VANTEL_BENCH_BUILD_DIR:-$(pwd)/build-release}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build "$build" -j "${VANTEL_BENCH_JOBS:-$(nproc)}"
shopt -s nullglob
for b in "$build"/bench/*; do
  [ -x "$b" ] || continue
  echo "== $(basename "$b")"
  "$b" "$@"
done
