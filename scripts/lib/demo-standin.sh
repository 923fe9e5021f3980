# The demo's messenger stand-in as a bash co-process: started with its
# command line, ended once its last line has been read.

# standin_start COMMAND [ARG...]: runs the command as the co-process STANDIN
# (its standard error joined to its output); sets standin_pid, and the
# descriptors `to` (its input) and `from` (its output).
standin_start() {
  coproc STANDIN { "$@" 2>&1; }
  # Bash drops STANDIN_PID (and STANDIN) as soon as it has reaped the
  # co-process, which it may do on its own before the script ends it: the pid
  # is kept here while it is sure to be set.
  standin_pid=$STANDIN_PID
  to=${STANDIN[1]}
  from=${STANDIN[0]}
}

# standin_end: waits for the co-process, whether or not bash has already
# reaped it. Never fails: what the stand-in printed tells how the run went.
standin_end() {
  wait "$standin_pid" 2>/dev/null || true
}
