"""The scripts' reports on standard output: a report that did not get out (a
full disk, a file size limit) must not pass for one."""
import os
import sys


def _drop_output():
    # What is left buffered would fail again at exit, after the script has
    # said why: standard output points at nothing from here on.
    os.dup2(os.open(os.devnull, os.O_WRONLY), sys.stdout.fileno())


def write_lines(lines):
    """Writes `lines` to standard output, each ended by a line feed, and
    flushes it: None when they got there, else the system's reason."""
    try:
        sys.stdout.write("".join(line + "\n" for line in lines))
        sys.stdout.flush()
        return None
    except OSError as e:
        _drop_output()
        return e.strerror or str(e)


def run_writing_output(main, failure):
    """Runs a script's `main` and flushes standard output: output that cannot
    be written ends the script with "FAILURE: REASON" on standard error."""
    try:
        main()
        sys.stdout.flush()
    except OSError as e:
        # The inputs are answered for inside main: this is the output.
        _drop_output()
        sys.exit(f"{failure}: {e.strerror or e}")
