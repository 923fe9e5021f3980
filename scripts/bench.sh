#!/usr/bin/env bash
# Builds Release and runs every benchmark (outside CI). Extra arguments go to each benchmark.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${VANTEL_BENCH_BUILD_DIR:-$(pwd)/build-release}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build "$build" -j "$(nproc)"
shopt -s nullglob
for b in "$build"/bench/*; do
  [ -x "$b" ] || continue
  echo "== $(basename "$b")"
  "$b" "$@"
done
