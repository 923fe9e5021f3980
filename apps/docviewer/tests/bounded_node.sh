#!/bin/sh
# node for the page runs of the viewer's tests, its memory bounded, so that a
# page that reads without end fails its test instead of filling the machine.
# Sanitizer run-times preloaded for the add-on reserve terabytes of address
# space: such a run gets the sanitizer's bound on resident memory, any other
# one a bound on its address space (node itself reserves about 1 GiB).
case "$LD_PRELOAD" in
  *libasan*) export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}hard_rss_limit_mb=1536" ;;
  *) ulimit -v 1572864 ;;
esac
exec node "$@"
