#!/usr/bin/env bash
# The profile's build folder, which it deletes whole before a run: a folder of
# the user's (or a log file of the user's where the profile's logs go) is
# refused with a message and a failure status, every file kept, before
# anything runs; an absent folder (a relative one taken from the current
# folder), an empty one and one an earlier profile made are taken. A stub
# cmake on PATH stands in for the 30-minute build: it notes the folder it was
# given and fails, which ends the profile at once.
set -euo pipefail
profile=$(realpath -- "$(dirname "$0")/../ci-profile.sh")
source "$(dirname "$0")/cmake_stub.sh"
# Pinning to cores the machine may not have is no part of this test.
cat >"$work/stub/taskset" <<'EOF'
#!/bin/sh
shift 2
exec "$@"
EOF
chmod +x "$work/stub/taskset"

# profile ARG...: runs the profile from $work/caller; sets status.
profile() {
  : >"$CMAKE_STUB_CALLS"
  status=0
  (cd "$work/caller" && PATH="$work/stub:$PATH" bash "$profile" "$@") >"$work/out" 2>&1 || status=$?
}
# refused WHAT ARG...: the profile ends with 2, says why, and cmake never ran.
refused() {
  local what=$1
  shift
  profile "$@"
  [ "$status" -eq 2 ] || fail "$what: status $status: $(cat "$work/out")"
  grep -q '^ci-profile: .*refused' "$work/out" || fail "$what: no reason given: $(cat "$work/out")"
  [ ! -s "$CMAKE_STUB_CALLS" ] || fail "$what: cmake ran on $(cat "$CMAKE_STUB_CALLS")"
}
# taken WHAT DIR ARG...: the profile went on to configure DIR, which holds the mark.
taken() {
  local what=$1 dir=$2
  shift 2
  profile "$@"
  [ "$(cat "$CMAKE_STUB_CALLS")" = "$dir" ] || fail "$what: cmake ran on \"$(cat "$CMAKE_STUB_CALLS")\": $(cat "$work/out")"
  [ -f "$dir/.ci-profile-build" ] || fail "$what: no mark left in $dir"
}

# A user's folder, as the README's build would be, given as an absolute and
# as a relative path.
mkdir "$work/caller/build"
echo "the user's" >"$work/caller/build/notes.txt"
refused "a user's folder" --build "$work/caller/build"
refused "a user's folder, relative" --build build
[ "$(cat "$work/caller/build/notes.txt")" = "the user's" ] || fail "the user's file was lost"
[ "$(ls -A "$work/caller")" = build ] || fail "files were written beside the user's folder: $(ls -A "$work/caller")"

# A user's file where a log would go, and a file where the folder would be.
echo "the user's" >"$work/caller/mine.build.log"
refused "a user's file as a log" --build mine
[ "$(cat "$work/caller/mine.build.log")" = "the user's" ] || fail "the user's log-named file was changed"
[ ! -e "$work/caller/mine" ] || fail "a folder was made beside a user's log-named file"
refused "a file as the folder" --build mine.build.log

# Absent (relative, from the current folder), empty, and made by an earlier
# profile: what the earlier run left is deleted, its logs are replaced.
taken "an absent folder" "$work/caller/new" --build new
echo "an earlier run's" >"$work/caller/new/leftover"
taken "a folder an earlier profile made" "$work/caller/new" --build "$work/caller/new"
[ ! -e "$work/caller/new/leftover" ] || fail "an earlier run's file is still there"
mkdir "$work/caller/empty"
taken "an empty folder" "$work/caller/empty" --build empty

# Bad switches are refused before anything else.
for args in "--cores" "--cores 0" "--first-core x" "--build" "--frames"; do
  profile $args
  [ "$status" -eq 2 ] && [ ! -s "$CMAKE_STUB_CALLS" ] || fail "$args: status $status: $(cat "$work/out")"
done
profile --help
[ "$status" -eq 0 ] && grep -q 'is deleted whole before each run' "$work/out" || fail "--help: $(cat "$work/out")"
echo "a user's folder and log file refused and kept; absent, empty and earlier profile folders taken"
