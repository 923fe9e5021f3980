#!/usr/bin/env bash
# Builds the project with ThreadSanitizer into build-tsan/ and runs the
# threaded tests under it (not part of .ci/run: a separate build, and TSan
# cannot be combined with the AddressSanitizer build CI uses). Any data race
# report fails the run.
#   scripts/tsan.sh                 the threaded test programs
#   scripts/tsan.sh -R <regex>      other tests (arguments go to ctest)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${VANTEL_TSAN_BUILD_DIR:-$PWD/build-tsan}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -fsanitize=thread" \
  -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1 -fsanitize=thread" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=thread" -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=thread"
# The threaded code: timers, the timer thread, the RPC entity and transport,
# the log appender, thread library, queues, the manual clock, diagnostics.
threaded='rkcommon_RkTimerTest|rkcore_RkPlayerTimerThreadTest|rkcore_RkThreadTest|rkcore_RkMessageQueueTest|rkcore_RkDataPacketQueueTest|rkcore_RkAVDataProcessThreadTest|base_rpc_tests|base_thread_tests|base_log_appender_tests|platform_rpc_tests|vantel_testing_tests|bcode_DiagnosticsTest|rkcommon_RkThreadSafeSchedulerTest'
if [ $# -eq 0 ]; then
  # Only what those tests need; a full TSan build is much slower.
  cmake --build "$build" -j "${VANTEL_TSAN_JOBS:-$(nproc)}" --target ${threaded//|/ }
  set -- -R "^(${threaded})\\."
else
  cmake --build "$build" -j "$(nproc)"
fi
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1"
cd "$build" && ctest --output-on-failure -j "$(nproc)" "$@"
