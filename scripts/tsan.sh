#!/usr/bin/env bash
# Builds the threaded test programs with ThreadSanitizer into build-tsan/ and
# runs them (not part of .ci/run: a separate build, and TSan cannot be combined
# with the AddressSanitizer build CI uses). Any data race report fails the run.
#   scripts/tsan.sh                 the threaded test programs
#   scripts/tsan.sh -R <regex>      other tests (a full build; arguments go to ctest)
# VANTEL_TSAN_BUILD_DIR and VANTEL_TSAN_JOBS change the folder (a relative one
# is taken from where the script was started) and the job count.
set -euo pipefail
build=${VANTEL_TSAN_BUILD_DIR:-}
case $build in '' | /*) ;; *) build=$(realpath -m -- "$build") ;; esac
cd "$(dirname "$0")/.."
source scripts/lib/ci-env.sh
ci_ccache_setup "$PWD"  # cache hits across checkouts, as the CI build has
build=${build:-$PWD/build-tsan}
jobs=${VANTEL_TSAN_JOBS:-$(nproc)}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -fsanitize=thread" \
  -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1 -fsanitize=thread" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=thread" -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=thread"
# The tests that start threads: timers and the timer thread, the RPC entity
# and transport, the log core and appender, the thread library, the core's
# queues, threads and handlers, the A/V sync manager, the core player (its
# player thread, registry and runtime parameters), the manual clock, the
# barcode diagnostics and reference counts, the NN pool allocator, the named
# pipes, the media SDK's reference counts and its getters' first calls. (The
# multi-process channel's suites run clean too, apart from a report at process exit: a channel whose
# last reference a worker drops ends on that detached worker, which TSan
# cannot order before the exit-time teardown of cpprestsdk's pool.) Most live
# in a library's shared test program, so the programs are built and the
# threaded suites chosen by name.
threaded_programs=(
  rkcommon_tests rkcore_utils_tests rkcore_queues_tests rkcore_renderer_tests rkcore_RkPlayerTimerThreadTest rkcore_RkThreadTest
  rkcore_RkAVDataProcessThreadTest rkcore_player_tests rkcore_RkPlayerAPIMendsTest base_rpc_tests platform_rpc_tests base_thread_tests base_log_tests
  base_log_appender_tests vantel_testing_tests bcode_core_tests vorn_core_tests platform_pipe_tests
  rklorvex_tests rklorvex_host_tests
  scene_logic_common_tests scene_logic_engine_tests
)
threaded_tests=(
  'rkcommon_tests\.RkCommon(Timer|Scheduler)' 'rkcore_utils_tests\.(RkHandler|RkMessageQueue)' 'rkcore_queues_tests\.RkDataPacketQueue'
  'rkcore_renderer_tests\.AVSync' 'rkcore_player_tests' 'rkcore_RkPlayerAPIMendsTest'
  'rkcore_RkPlayerTimerThreadTest' 'rkcore_RkThreadTest' 'rkcore_RkAVDataProcessThreadTest'
  'base_rpc_tests' 'platform_rpc_tests' 'base_thread_tests' 'base_log_tests' 'base_log_appender_tests'
  'vantel_testing_tests' 'bcode_core_tests\.Bcode(Diagnostics|Counted)' 'vorn_core_tests\.PoolAllocatorTest'
  'platform_pipe_tests' 'rklorvex_tests\.(RkRoot|RkReferenceCounts)' 'rklorvex_host_tests'
)
# The SDK player's state (read by the core's threads while the API scheduler
# changes it) and the media asset request (host thread to API scheduler).
threaded_tests+=('rklorvex_tests\.(RkPlayerState[A-Za-z]*|RkMediaAssetRequest)')
# The SDK player's listeners manager: host callbacks on the listener
# scheduler beside frame callbacks, setters from the API scheduler, the
# host-side wait and the manager's destruction with events queued.
threaded_tests+=('rklorvex_tests\.RkPlayerListenersMgr')
# The SDK player: eight callers on one player, events from other threads, the
# last Release inside callbacks.
threaded_tests+=('rklorvex_tests\.RkPlayer(Object|Threads|Events|Lifetime)')
# The SDK player's event path: object infos and the host's loss reported on
# foreign threads, queued on the API scheduler while ReleasePlayer runs.
threaded_tests+=('rklorvex_tests\.RkPlayerEvent(Path|Threads)')
# The SDK player's snapshots: their scheduler made once by racing callers,
# snapshots beside a busy API thread, the last reference on the capture thread.
threaded_tests+=('rklorvex_tests\.RkPlayerCapture')
# The SDK player's download-proxy inner listener: the library's threads report
# and ask at once while the API thread runs their tasks, and a stop waits.
threaded_tests+=('rklorvex_tests\.RkPlayerInnerListener')
# The scene add-on's native core: its worker pool, the memory allocator that
# threads and buffer deleters share, and the handlers the workers look up.
threaded_tests+=('scene_logic_common_tests' 'scene_logic_engine_tests')
# The NN framework's thread pool: four submitters, its spinning semaphore,
# workers started and stopped (and a failed start), and the per-thread loggers.
threaded_programs+=(drav_runtime_tests)
threaded_tests+=('drav_runtime_tests\.(ThreadPoolTest|LoggingTest)')
# The CPU kernels' parallel loop: 1 to 8 participants claiming chunks on a pool.
threaded_programs+=(drav_cpu_tests)
threaded_tests+=('drav_cpu_tests\.ParallelForTest')
# The document viewer: its event center (delivery on the UI loop, the delayed
# tasks' timer) and its pipe client and exports in the driver program, where
# eight threads report at once beside the channel's and heartbeat's threads.
threaded_programs+=(docviewer_tests docviewer_ipc_e2e_tests pagrin_client_driver)
threaded_tests+=('docviewer_tests\.EventCenterTest' 'docviewer_ipc_e2e_tests\.PagrinClientE2E')
if [ $# -eq 0 ]; then
  # Only what those tests need; a full TSan build is much slower.
  cmake --build "$build" -j "$jobs" --target "${threaded_programs[@]}"
  pattern=$(IFS='|'; echo "${threaded_tests[*]}")
  set -- -R "^(${pattern})\\."
else
  cmake --build "$build" -j "$jobs"
fi
# Some tests ask for absurd sizes to see the refusal: the allocator answers
# null, as the C library's does, instead of stopping the run.
# Races inside outside libraries that ThreadSanitizer misreads are listed in
# scripts/tsan-suppressions.txt.
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:allocator_may_return_null=1:suppressions=$PWD/scripts/tsan-suppressions.txt"
cd "$build" && ctest --output-on-failure -j "$jobs" "$@"
