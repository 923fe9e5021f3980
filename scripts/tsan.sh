#!/usr/bin/env bash
# Builds the threaded test programs with ThreadSanitizer into build-tsan/ and
# runs them (not part of .ci/run: a separate build, and TSan cannot be combined
# with the AddressSanitizer build CI uses). Any data race report fails the run.
#   scripts/tsan.sh                 the threaded test programs
#   scripts/tsan.sh -R <regex>      other tests (a full build; arguments go to ctest)
# VANTEL_TSAN_BUILD_DIR and VANTEL_TSAN_JOBS change the folder and the job count.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib/ci-env.sh
ci_ccache_setup "$PWD"  # cache hits across checkouts, as the CI build has
build=${VANTEL_TSAN_BUILD_DIR:-$PWD/build-tsan}
jobs=${VANTEL_TSAN_JOBS:-$(nproc)}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -fsanitize=thread" \
  -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1 -fsanitize=thread" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=thread" -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=thread"
# The programs whose tests start threads: timers and the timer thread, the
# RPC entity and transport, the log core and appender, the thread library, the
# core's queues, threads and handlers, the A/V sync manager, the manual clock,
# the barcode diagnostics and reference counts, the NN pool allocator.
threaded=(
  rkcommon_RkTimerTest rkcommon_RkThreadSafeSchedulerTest
  rkcore_RkPlayerTimerThreadTest rkcore_RkThreadTest rkcore_RkHandlerTest rkcore_RkMessageQueueTest
  rkcore_RkDataPacketQueueTest rkcore_RkAVDataProcessThreadTest rkcore_RkAVSyncManagerTest
  base_rpc_tests platform_rpc_tests base_thread_tests base_log_tests base_log_appender_tests
  vantel_testing_tests bcode_DiagnosticsTest bcode_CountedTest vorn_PoolAllocatorTest
)
if [ $# -eq 0 ]; then
  # Only what those tests need; a full TSan build is much slower.
  cmake --build "$build" -j "$jobs" --target "${threaded[@]}"
  pattern=$(IFS='|'; echo "${threaded[*]}")
  set -- -R "^(${pattern})\\."
else
  cmake --build "$build" -j "$jobs"
fi
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1"
cd "$build" && ctest --output-on-failure -j "$jobs" "$@"
