"""drav_run runs through one `drav_run --serve` process per script run.

A sanitized drav_run spends most of a short run starting and exiting; the
server runs each command line exactly as a process of its own would (same
parse, same exit status, same messages on its own standard output and
error), so the cases keep their checks and lose the start-up cost.

  result = drav_run_server.run(tool, args)   # like subprocess.run(...,
                                             # capture_output=True, text=True)
  sys.exit(drav_run_server.finish(main()))   # the server's exit checked

A run on more than one thread gets a process of its own: the framework's
worker pool is process-wide, started by the first parallel loop, and its
workers keep the floating-point modes of the thread that started them, so
in a server they would carry the modes of whichever run came first.

When the server dies in a run (a sanitizer report, a crash), that run's
result has the server's nonzero status and everything the server wrote to
standard error, and the next run starts a new server. finish() ends the
servers; one that exits nonzero (a leak report at exit) fails the script
with its output.
"""

import atexit
import os
import shutil
import subprocess
import sys
import tempfile


class _Server:
    def __init__(self, tool, folder):
        self.log_path = os.path.join(folder, "server-%d.err" % id(self))
        self.log = open(self.log_path, "wb")
        # The server's own standard error (reports at exit) goes to a file:
        # a pipe nobody reads could fill up and stall it.
        self.proc = subprocess.Popen([tool, "--serve"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=self.log)

    def request(self, out, err, args):
        text = "%s\n%s\n%d\n" % (out, err, len(args)) + "".join(a + "\n" for a in args)
        try:
            self.proc.stdin.write(text.encode())
            self.proc.stdin.flush()
            return self.proc.stdout.readline()
        except BrokenPipeError:
            return b""

    def close(self):
        """Ends the input, waits; returns the exit status and the server's
        own standard error."""
        try:
            self.proc.stdin.close()
        except BrokenPipeError:
            pass
        status = self.proc.wait()
        self.proc.stdout.close()
        self.log.close()
        with open(self.log_path, "rb") as f:
            return status, _text(f.read())


def _take(path):
    """The text of a run's output file, which goes with it; "" when the run
    never opened it."""
    if not os.path.exists(path):
        return ""
    with open(path, "rb") as f:
        text = _text(f.read())
    os.unlink(path)
    return text


def _text(data):
    # As subprocess.run(text=True, errors="replace") decodes.
    return data.decode("utf-8", errors="replace").replace("\r\n", "\n").replace("\r", "\n")


class _Client:
    def __init__(self):
        self.folder = None
        self.servers = {}
        self.count = 0

    def run(self, tool, args):
        args = [str(a) for a in args]
        if any(a.startswith("--threads=") and a != "--threads=1" for a in args):
            return subprocess.run([tool] + args, capture_output=True, text=True, errors="replace")
        for a in args:
            if "\n" in a:
                raise ValueError("drav_run_server: an argument holds a newline: %r" % a)
        if self.folder is None:
            self.folder = tempfile.mkdtemp(prefix="drav-serve-")
        server = self.servers.get(tool)
        if server is None:
            server = self.servers[tool] = _Server(tool, self.folder)
        self.count += 1
        out = os.path.join(self.folder, "run-%d.out" % self.count)
        err = os.path.join(self.folder, "run-%d.err" % self.count)
        line = server.request(out, err, args)
        if line.startswith(b"status ") and line.endswith(b"\n"):
            status = int(line[len(b"status "):])
            died = None
        else:
            # The server ended in this run: its status and whatever it wrote
            # (the report is in the run's error file, fd 2 being redirected).
            del self.servers[tool]
            status, died = server.close()
            if status == 0:
                status = 1
        stdout, stderr = _take(out), _take(err)
        if died is not None:
            stderr += died
            stderr += "\ndrav_run_server: the server ended with status %d in this run\n" % status
        return subprocess.CompletedProcess([tool] + args, status, stdout, stderr)

    def finish(self):
        """Ends every server; a list of (tool, status, output) for those that
        exited nonzero."""
        failed = []
        for tool, server in list(self.servers.items()):
            status, output = server.close()
            if status != 0:
                failed.append((tool, status, output))
        self.servers.clear()
        if self.folder is not None:
            shutil.rmtree(self.folder, ignore_errors=True)
            self.folder = None
        return failed


_CLIENT = _Client()
atexit.register(_CLIENT.finish)


def run(tool, args):
    """`tool args...` as one request; a subprocess.CompletedProcess."""
    return _CLIENT.run(tool, args)


def finish(code):
    """Ends the servers; returns `code`, or 1 when a server exited nonzero
    (its output printed)."""
    failed = _CLIENT.finish()
    for tool, status, output in failed:
        sys.stdout.flush()
        sys.stderr.write(output)
        sys.stderr.write("drav_run_server: %s --serve exited with status %d\n" % (tool, status))
    return code if code != 0 or not failed else 1
