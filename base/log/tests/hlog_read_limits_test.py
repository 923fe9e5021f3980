#!/usr/bin/python3
"""hlog_read.py on inputs without end and on output that cannot be written:
/dev/zero as a log file (named, or as standard input) and as a key is
refused with the bound and status 2, within bounded memory; a full disk or a
file size limit under the output gives status 2 and a reason, not a Python
traceback.

  hlog_read_limits_test.py path/to/hlog_read.py
"""
import os
import resource
import signal
import subprocess
import sys
import tempfile

READER = sys.argv[1]
failures = []


def run(args, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, memory=None, file_size=None):
    def limits():
        # A reader that takes an endless input whole fails here, not the machine.
        if memory:
            resource.setrlimit(resource.RLIMIT_AS, (memory, memory))
        if file_size is not None:
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
            resource.setrlimit(resource.RLIMIT_FSIZE, (file_size, file_size))

    return subprocess.run(["/usr/bin/python3", READER] + args, stdin=stdin, stdout=stdout, stderr=subprocess.PIPE,
                          preexec_fn=limits, timeout=120)


def expect(what, result, status, reason):
    err = result.stderr.decode("utf-8", "replace")
    if result.returncode != status or reason not in err or "Traceback" in err:
        failures.append("%s: status %d, said %r" % (what, result.returncode, err[-600:]))


def sync_frame(text):
    # Magic, sequence, begin and end hour, payload length, the writer's key
    # (none), the payload, the end magic: as the format is described.
    payload = text.encode()
    return (bytes([0x06]) + (1).to_bytes(2, "little") + bytes([9, 9]) + len(payload).to_bytes(4, "little") +
            bytes(64) + payload + b"\x00")


GIB = 1 << 30
with tempfile.TemporaryDirectory() as work:
    log = os.path.join(work, "player_20240101.hlog")
    with open(log, "wb") as f:
        f.write(sync_frame("a line of the log\n" * 2000))

    for what, args, stdin in (("/dev/zero as a log", ["/dev/zero"], subprocess.DEVNULL),
                              ("/dev/zero as standard input", ["/dev/stdin"], open("/dev/zero", "rb")),
                              ("/dev/zero as a key", ["--key", "/dev/zero", log], subprocess.DEVNULL),
                              ("/dev/zero as the key to show", ["--pubkey", "/dev/zero"], subprocess.DEVNULL)):
        expect(what, run(args, stdin=stdin, memory=GIB), 2, "larger than")

    for frames in ([], ["--frames"]):
        with open("/dev/full", "wb") as full:
            expect("a full disk under %s" % " ".join(frames + [log]), run(frames + [log], stdout=full), 2,
                   "cannot write the output: No space left on device")
        with open(os.path.join(work, "out"), "wb") as out:
            expect("a file size limit under %s" % " ".join(frames + [log]),
                   run(frames + [log], stdout=out, file_size=4096), 2, "cannot write the output: File too large")

for failure in failures:
    print(failure, file=sys.stderr)
sys.exit(1 if failures else 0)
