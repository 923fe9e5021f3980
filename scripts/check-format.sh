#!/usr/bin/env bash
# Holds the C and C++ lines that a change touches to the project's layout
# (.clang-format at the root, and a folder's own .clang-format below that
# folder). Lines the change does not touch are left as they are: old code is
# never reformatted in one sweep.
#
#   scripts/check-format.sh [REV]         check; prints the diff that would fix the touched lines
#   scripts/check-format.sh --fix [REV]   reformat the touched lines in place
#
# The change is everything between the working tree and its base: the point
# where HEAD left REV (git merge-base REV HEAD), so `scripts/check-format.sh
# main` checks a whole branch. Without REV the base is $VANTEL_FORMAT_BASE
# when set, else the last commit's parent (HEAD~1): a fresh clone, as CI
# makes, checks the commit it was made from, and a working tree checks that
# commit and what is not committed yet. A clone without the parent (shallow,
# or the first commit) has no base and checks nothing.
#
# Exit status: 0 when every touched line is in style, 1 when some are not,
# 2 on a usage or tool error.
set -euo pipefail
cd "$(dirname "$0")/.."

files='.*\.(c|h|cc|cpp|hpp|cxx|hxx|inc)'
fix=0
if [ "${1:-}" = "--fix" ]; then
  fix=1
  shift
fi
if [ $# -gt 1 ]; then
  echo "usage: scripts/check-format.sh [--fix] [REV]" >&2
  exit 2
fi
rev=${1:-${VANTEL_FORMAT_BASE:-HEAD~1}}

for tool in clang-format clang-format-diff; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "format check: $tool is missing (scripts/install-deps.sh installs it)" >&2
    exit 2
  fi
done

if ! git rev-parse --verify --quiet "$rev^{commit}" >/dev/null; then
  if [ $# -eq 0 ] && [ -z "${VANTEL_FORMAT_BASE:-}" ]; then
    echo "format check: HEAD has no parent commit here (a shallow clone or the first commit); nothing checked"
    exit 0
  fi
  echo "format check: no commit '$rev'" >&2
  exit 2
fi
base=$(git merge-base "$rev" HEAD)

# The touched lines, from git's own diff with rename detection: a file that
# was moved counts with the lines its move changed, not as all new. Each file
# is formatted with the .clang-format nearest to it.
changed_lines() {
  git diff --no-color --no-ext-diff --find-renames -U0 --src-prefix=a/ --dst-prefix=b/ "$base" --
}

if [ $fix -eq 1 ]; then
  changed_lines | clang-format-diff -p1 -regex "$files" -binary clang-format -i || exit 2
  exit 0
fi

if ! report=$(changed_lines | clang-format-diff -p1 -regex "$files" -binary clang-format); then
  echo "format check: git diff or clang-format failed" >&2
  exit 2
fi
if [ -z "$report" ]; then
  echo "format check: the lines changed since ${base:0:12} are in style"
  exit 0
fi
echo "$report"
echo "format check: lines changed since ${base:0:12} are not in style; the diff above fixes them" \
  "(scripts/check-format.sh --fix${1:+ $1} applies it)"
exit 1
