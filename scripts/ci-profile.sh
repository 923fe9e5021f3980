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
# conditions. The build folder is deleted whole before each run, so only an
# absent or empty one, or one an earlier profile made, is taken.
# The dependencies must be installed (scripts/install-deps.sh).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

usage() {
  cat <<'EOF'
usage: scripts/ci-profile.sh [--cores N] [--first-core K] [--build DIR] [-- ctest arguments]

Builds the sanitizer configuration without ccache, from nothing, in DIR on N
cores (default 2) from core K (default 0), runs every test and reports where
the time went. DIR (default: build-profile in the clone; a relative DIR is
taken from the current folder) is deleted whole before each run, so it must
be absent, empty, or a folder an earlier profile made (it leaves a file
.ci-profile-build in it); any other folder is refused and left as it is. The
logs go beside it, to DIR.configure.log, DIR.build.log and DIR.ctest.log; a
file of those names that no profile wrote is refused and kept too.
EOF
}

# Refuses (status 2) a value of switch $1 that is not a whole number of at least $3.
need_number() {
  case $2 in
    '' | *[!0-9]*) ;;
    *) [ "$((10#$2))" -lt "$3" ] || return 0 ;;
  esac
  echo "ci-profile: $1 needs a whole number of at least $3, not \"$2\"" >&2
  exit 2
}

cores=2
first=0
build=$root/build-profile
while [ $# -gt 0 ]; do
  case "$1" in
    -h | --help)
      usage
      exit 0
      ;;
    --cores | --first-core | --build)
      if [ $# -lt 2 ] || [ -z "$2" ]; then
        echo "ci-profile: $1 needs a value" >&2
        exit 2
      fi
      case "$1" in
        --cores) need_number "$1" "$2" 1; cores=$((10#$2)) ;;
        --first-core) need_number "$1" "$2" 0; first=$((10#$2)) ;;
        # Taken from where the script was started, as the user meant it.
        --build) case $2 in /*) build=$2 ;; *) build=$(realpath -m -- "$2") ;; esac ;;
      esac
      shift 2
      ;;
    --) shift; break ;;
    *)
      echo "ci-profile: unknown argument $1" >&2
      usage >&2
      exit 2
      ;;
  esac
done

# Everything is checked before anything is deleted or written. A folder with
# files in it is deleted only when it holds the mark this script leaves in
# each folder it makes or takes: the README's build or a user's folder is
# refused untouched.
mark=.ci-profile-build
if [ -e "$build" ] && [ ! -d "$build" ]; then
  echo "ci-profile: $build is not a folder; refused" >&2
  exit 2
fi
fresh=1
if [ -d "$build" ]; then
  if ! entries=$(ls -A -- "$build"); then
    echo "ci-profile: cannot read the folder $build; refused" >&2
    exit 2
  fi
  if [ -n "$entries" ]; then
    if [ ! -f "$build/$mark" ]; then
      echo "ci-profile: $build holds files and is no folder this script made (it has no $mark);" \
        "refused, nothing deleted: give --build an absent or empty folder" >&2
      exit 2
    fi
    fresh=0
  fi
fi
# The logs beside the folder start with this line: a file of their names
# without it is not an earlier profile's, and is kept.
log_head="# scripts/ci-profile.sh log"
for log in "$build.configure.log" "$build.build.log" "$build.ctest.log"; do
  if [ -e "$log" ] && { [ ! -f "$log" ] || [ "$(head -c $((${#log_head} + 1)) -- "$log")" != "$log_head" ]; }; then
    echo "ci-profile: $log is not a log of an earlier profile; refused, nothing deleted" >&2
    exit 2
  fi
done

cd "$root"
source scripts/lib/ci-env.sh
export CCACHE_DISABLE=1
pin=(taskset -c "$first-$((first + cores - 1))")
secs() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.1f", b - a }'; }

[ "$fresh" -eq 1 ] || rm -rf -- "$build"
mkdir -p -- "$build"
echo "scripts/ci-profile.sh made this folder, and deletes it whole before each run." >"$build/$mark"
for log in "$build.configure.log" "$build.build.log" "$build.ctest.log"; do
  echo "$log_head" >"$log"
done
t0=$(date +%s.%N)
"${pin[@]}" cmake -S . -B "$build" "${ci_cmake_options[@]}" >>"$build.configure.log" 2>&1 || { cat "$build.configure.log"; exit 1; }
t1=$(date +%s.%N)
"${pin[@]}" cmake --build "$build" -j "$cores" >>"$build.build.log" 2>&1 || { tail -50 "$build.build.log"; exit 1; }
t2=$(date +%s.%N)
# Listing the tests runs every program's test discovery once.
(cd "$build" && "${pin[@]}" ctest -N >/dev/null)
t3=$(date +%s.%N)
status=0
(cd "$build" && "${pin[@]}" ctest -j "$cores" --output-junit "$build/ctest-junit.xml" "$@" >>"$build.ctest.log" 2>&1) || status=$?
t4=$(date +%s.%N)
tail -3 "$build.ctest.log"

/usr/bin/python3 scripts/lib/ci_profile_report.py --ninja-log "$build/.ninja_log" --junit "$build/ctest-junit.xml" \
  --gtest-reports "$build/gtest-reports" \
  --configure "$(secs $t0 $t1)" --build "$(secs $t1 $t2)" \
  --discovery "$(secs $t2 $t3)" --tests "$(secs $t3 $t4)" --cores "$cores"
exit $status
