# Shared by scripts/test.sh and scripts/ci-profile.sh: the sanitizer build's
# CMake options and the sanitizer run options, so that the profile measures
# exactly what CI builds and runs.

# -O1 is what the sanitizers are made for and builds far faster than -O2; line
# tables (-g1) are enough for their reports. Assertions stay on.
ci_cmake_options=(
  -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVANTEL_SANITIZE=ON
  "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1" "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -g1"
)

# A sanitizer report ends the process with a failure status, which fails its test.
# Freed blocks are filled with a byte that no pointer, size or count is made
# of (up to 4 KiB of each): a use after free inside code built without the
# sanitizer (the C++ library's container walks, such as a set iterator whose
# node a callback erased) then reads that garbage and crashes, where it would
# otherwise read the block's stale contents and pass.
export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1:max_free_fill_size=4096:free_fill_byte=190"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"

# ccache keys on paths relative to the checkout, so that a clone in another
# folder (CI builds a fresh clone) hits what an earlier build of the same
# sources left in the cache.
ci_ccache_setup() {
  export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$1}"
  export CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"
}

# "hits misses" from ccache's machine-readable counters (0 0 without ccache).
ci_ccache_counters() {
  if ! command -v ccache >/dev/null 2>&1; then echo "0 0"; return; fi
  ccache --print-stats 2>/dev/null | awk '
    $1 == "direct_cache_hit" || $1 == "preprocessed_cache_hit" { hit += $2 }
    $1 == "cache_miss" { miss += $2 }
    END { printf "%d %d\n", hit, miss }'
}
