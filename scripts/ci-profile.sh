#!/usr/bin/env bash
# Measures where a cold CI run spends its time: a fresh sanitizer build on a
# given number of cores without ccache, then every test, then a report of
# compile time per target, link time per program, test-list discovery, each
# test program's run time (its suites' processes, from CTest's JUnit file) and
# its cases' times (from the GoogleTest report every suite writes).
#   scripts/ci-profile.sh [--cores N] [--first-core K] [--build DIR] [-- ctest arguments]
# Defaults: 2 cores (the smallest CI machine) from core 0, build folder
# build-profile. --first-core lets two profiles (say, before and after a
# change) run side by side on separate cores of one machine, under the same
# conditions.
# The dependencies must be installed (scripts/install-deps.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
cores=2
first=0
build=$root/build-profile
while [ $# -gt 0 ]; do
  case "$1" in
    --cores) cores=$2; shift 2 ;;
    --first-core) first=$2; shift 2 ;;
    --build) build=$2; shift 2 ;;
    --) shift; break ;;
    *) echo "usage: $0 [--cores N] [--first-core K] [--build DIR] [-- ctest arguments]" >&2; exit 2 ;;
  esac
done
source scripts/lib/ci-env.sh
export CCACHE_DISABLE=1
pin=(taskset -c "$first-$((first + cores - 1))")
secs() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.1f", b - a }'; }

rm -rf "$build"
t0=$(date +%s.%N)
"${pin[@]}" cmake -S . -B "$build" "${ci_cmake_options[@]}" >"$build.configure.log" 2>&1 || { cat "$build.configure.log"; exit 1; }
t1=$(date +%s.%N)
"${pin[@]}" cmake --build "$build" -j "$cores" >"$build.build.log" 2>&1 || { tail -50 "$build.build.log"; exit 1; }
t2=$(date +%s.%N)
# Listing the tests runs every program's test discovery once.
(cd "$build" && "${pin[@]}" ctest -N >/dev/null)
t3=$(date +%s.%N)
status=0
(cd "$build" && "${pin[@]}" ctest -j "$cores" --output-junit "$build/ctest-junit.xml" "$@" >"$build.ctest.log" 2>&1) || status=$?
t4=$(date +%s.%N)
tail -3 "$build.ctest.log"

/usr/bin/python3 scripts/lib/ci_profile_report.py --ninja-log "$build/.ninja_log" --junit "$build/ctest-junit.xml" \
  --gtest-reports "$build/gtest-reports" \
  --configure "$(secs $t0 $t1)" --build "$(secs $t1 $t2)" \
  --discovery "$(secs $t2 $t3)" --tests "$(secs $t3 $t4)" --cores "$cores"
exit $status
