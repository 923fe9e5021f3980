#!/usr/bin/env bash
# Builds Release and runs every benchmark (outside CI). Extra arguments go to each benchmark.
# VANTEL_BENCH_JOBS caps the build's parallel jobs (default: one per processor);
# VANTEL_BENCH_BUILD_DIR picks another folder than build-release (a relative
# one is taken from where the script was started).
set -euo pipefail
build=${VANTEL_BENCH_BUILD_DIR:-}
case $build in '' | /*) ;; *) build=$(realpath -m -- "$build") ;; esac
cd "$(dirname "$0")/.."
build=${build:-$(pwd)/build-release}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build "$build" -j "${VANTEL_BENCH_JOBS:-$(nproc)}"
# numpy beside the NN layers' speed benchmark loads an optimised BLAS kept in
# the build folder (Debian's libopenblas0-pthread, unpacked, not installed),
# so that the tests' numpy references keep the system's BLAS.
if [ -z "${VORN_BENCH_REFERENCE_LIBS:-}" ]; then
  openblas="$build/openblas"
  if [ ! -d "$openblas/root" ]; then
    mkdir -p "$openblas"
    (cd "$openblas" && apt-get download libopenblas0-pthread && dpkg -x libopenblas0-pthread_*.deb root) ||
      echo "libopenblas0-pthread could not be fetched: numpy keeps the system BLAS" >&2
  fi
  [ -d "$openblas/root" ] && export VORN_BENCH_REFERENCE_LIBS="$openblas/root/usr/lib/x86_64-linux-gnu/openblas-pthread"
fi
shopt -s nullglob
for b in "$build"/bench/*; do
  [ -x "$b" ] || continue
  echo "== $(basename "$b")"
  "$b" "$@"
done
