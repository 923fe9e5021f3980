# Sourced by the build scripts' tests, which must not build: a fresh work
# folder ($work, removed at exit) with $work/caller to start a script from,
# `fail MESSAGE`, and a stub cmake in $work/stub (put it first on PATH) that
# notes the folder it is given after -B in $CMAKE_STUB_CALLS and fails, which
# ends the script before any build.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
  echo "$*" >&2
  exit 1
}

mkdir "$work/stub" "$work/caller"
cat >"$work/stub/cmake" <<'STUB'
#!/bin/sh
# Keeps the folder after -B; the build itself is not run.
while [ $# -gt 0 ]; do
  [ "$1" = -B ] && echo "$2" >>"$CMAKE_STUB_CALLS"
  shift
done
exit 1
STUB
chmod +x "$work/stub/cmake"
export CMAKE_STUB_CALLS="$work/calls"
