#!/usr/bin/env bash
# Installs the dependencies, builds everything with AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs every test. Any sanitizer report fails the run.
#   scripts/test.sh              full run (what CI does)
#   scripts/test.sh -L fast      extra arguments go to ctest (e.g. -LE e2e to skip slow tests)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=${VANTEL_CI_BUILD_DIR:-$root/build-ci}
jobs=$(nproc)

start=$(date +%s)
if [ "$(id -u)" -eq 0 ] || command -v sudo >/dev/null 2>&1; then
  bash scripts/install-deps.sh
fi
deps_done=$(date +%s)

# -O1 is what the sanitizers are made for and builds far faster than -O2; line
# tables (-g1) are enough for their reports. Assertions stay on.
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVANTEL_SANITIZE=ON \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1"
if [ "${VANTEL_CHECK_TARGET_GRAPH:-0}" = 1 ]; then
  /usr/bin/python3 scripts/check-includes.py --build "$build"
fi
cmake --build "$build" -j "$jobs"
build_done=$(date +%s)

# A sanitizer report ends the process with a failure status, which fails its test.
export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
status=0
(cd "$build" && ctest --output-on-failure -j "$jobs" "$@") || status=$?
tests_done=$(date +%s)

echo "times: dependencies $((deps_done - start)) s, build $((build_done - deps_done)) s, tests $((tests_done - build_done)) s, total $((tests_done - start)) s"
exit $status
