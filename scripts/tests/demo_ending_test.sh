#!/usr/bin/env bash
# The demo's ending when bash has already reaped the stand-in (and so dropped
# STANDIN_PID) before the script waits for it: the script still ends
# normally, under the same shell options as the demo.
set -euo pipefail
source "$(dirname "$0")/../lib/demo-standin.sh"
standin_start bash -c 'echo "messenger: frames read 3"'
IFS= read -r line <&"$from"
[ "$line" = "messenger: frames read 3" ] || { echo "read \"$line\"" >&2; exit 1; }
# Bash reaps the finished co-process by itself; until then it keeps the pid.
while [[ -v STANDIN_PID ]]; do :; done
standin_end
echo "ended after the co-process was reaped"
