#!/usr/bin/env bash
# Installs the dependencies, builds everything with AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs every test. Any sanitizer report fails the run.
#   scripts/test.sh              full run (what CI does)
#   scripts/test.sh -LE e2e      extra arguments go to ctest (here: skip the slow tests)
set -euo pipefail
# A relative VANTEL_CI_BUILD_DIR is taken from where the script was started.
build=${VANTEL_CI_BUILD_DIR:-}
case $build in '' | /*) ;; *) build=$(realpath -m -- "$build") ;; esac
cd "$(dirname "$0")/.."
root=$(pwd)
build=${build:-$root/build-ci}
jobs=$(nproc)
source scripts/lib/ci-env.sh
ci_ccache_setup "$root"

start=$(date +%s)
if [ "$(id -u)" -eq 0 ] || command -v sudo >/dev/null 2>&1; then
  bash scripts/install-deps.sh
fi
deps_done=$(date +%s)

# The layout of the lines the change touches (CI sets VANTEL_CHECK_FORMAT=1).
# A fault fails the run at the end, after the build and the tests have had
# their say.
format_status=0
if [ "${VANTEL_CHECK_FORMAT:-0}" = 1 ]; then
  scripts/check-format.sh || format_status=$?
fi

read -r hits_before misses_before < <(ci_ccache_counters)
cmake -S . -B "$build" "${ci_cmake_options[@]}"
/usr/bin/python3 scripts/check-unity-batches.py --build "$build"
if [ "${VANTEL_CHECK_TARGET_GRAPH:-0}" = 1 ]; then
  /usr/bin/python3 scripts/check-includes.py --build "$build"
fi
cmake --build "$build" -j "$jobs"
build_done=$(date +%s)
read -r hits_after misses_after < <(ci_ccache_counters)

status=0
# Every suite's run writes its GoogleTest report here; only this run's count.
rm -rf "$build/gtest-reports"
(cd "$build" && ctest --output-on-failure -j "$jobs" "$@") || status=$?
tests_done=$(date +%s)
/usr/bin/python3 scripts/lib/gtest_reports.py "$build/gtest-reports" || true

echo "times: dependencies $((deps_done - start)) s, build $((build_done - deps_done)) s, tests $((tests_done - build_done)) s, total $((tests_done - start)) s"
if [ -z "${CCACHE_DISABLE:-}" ] && command -v ccache >/dev/null 2>&1; then
  hits=$((hits_after - hits_before)); misses=$((misses_after - misses_before))
  total=$((hits + misses))
  if [ "$total" -gt 0 ]; then
    echo "ccache: $hits of $total compilations were cache hits ($((100 * hits / total)) %)"
  fi
fi
if [ $status -eq 0 ] && [ $format_status -ne 0 ]; then
  echo "the format check failed (see its diff above)"
  status=$format_status
fi
exit $status
