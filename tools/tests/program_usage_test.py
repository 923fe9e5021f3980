#!/usr/bin/python3
"""Every program a user runs answers --help with its usage on standard output
and status 0 (a usage that cannot be written, a program of ours says so with
the status it gives output it cannot write), and a wrong argument with a
non-zero status and a message on standard error that names that argument
(standard output stays empty: it carries results alone). A media file that cannot be read is named with the
reason in words beside the code (sdk_play, media_probe), and an input the
network lacks with the network's inputs (vorn_run).

  program_usage_test.py --bin BUILD/bin --source SOURCE_DIR
"""
import argparse
import os
import subprocess
import sys
import tempfile

SANITIZER_MARKS = ("AddressSanitizer", "LeakSanitizer", "UndefinedBehaviorSanitizer", "runtime error:")


def programs(bin_dir, source):
    """(name, command, wrong arguments, text the refusal must hold); no wrong
    arguments for a program that hands every switch on."""
    python = ["/usr/bin/python3"]
    reader = os.path.join(source, "base/log/tests/hlog_read.py")
    models = os.path.join(source, "barcode/engine/testing/make_test_models.py")
    peer = os.path.join(source, "apps/browserhost/tests/browser_peer.py")
    pictures = os.path.join(source, "barcode/engine/testing/code_pictures.py")

    def tool(name):
        return [os.path.join(bin_dir, name)]

    return [
        ("toolkit_demo", tool("toolkit_demo"), ["--dpi=7"], "--dpi=7: dots per inch must be 48 to 480"),
        ("pepper_host", tool("pepper_host"), ["--run_mode=1"], "--run_mode=1: unknown option"),
        ("sdk_play", tool("sdk_play"), ["--run_mode=7", "clip.mp4"], "--run_mode=7: run mode must be 0, 1 or 2"),
        ("drav_run", tool("drav_run"), ["--threads=0", "m.drav", "X=x.npy", "--", "Y=y.npy"],
         "--threads=0: the thread count must be 1 to 64"),
        ("vorn_run", tool("vorn_run"), ["--level=sse9", "m.param", "m.bin", "--", "y=y.npy"],
         "--level=sse9: the level must be base, sse2, avx or avx2"),
        ("bcode_scan", tool("bcode_scan"), ["--bin=3", "x.pgm"], "--bin=3: the binarizer kind must be 0, 1 or 2"),
        ("media_probe", tool("media_probe"), ["--max-packets=x", "a.mp4"],
         "--max-packets=x: a count of packets is needed"),
        ("media_decode", tool("media_decode"), ["--max-frames=-1", "a.mp4"],
         "--max-frames=-1: a count of frames is needed"),
        ("skin_pack", tool("skin_pack"), ["create", "p.pkg", "skin", "--chunk=100"],
         "--chunk=100: the chunk size must be a number from 4096 up"),
        ("messenger_standin", tool("messenger_standin"), ["--stall_ms=soon"],
         "--stall_ms=soon: a whole number is needed"),
        ("browser_host_runner", tool("browser_host_runner"), None, None),
        ("hlog_read.py", python + [reader], ["--bogus", "log.hlog"], "--bogus: unknown option"),
        ("make_test_models.py", python + [models], ["--det", "in.f32", "w", "8", "out.f32"],
         "w 8: W and H must be whole numbers"),
        ("browser_peer.py", python + [peer], ["--bogus", "runner", "log"], "--bogus: unknown option"),
        ("code_pictures.py", python + [pictures], ["spiral", "out"], "spiral: no such set"),
    ]


# The status a program of ours ends with when its usage cannot be written:
# the one it documents for standard output it cannot write, else 1.
CANNOT_WRITE_STATUS = {"pepper_host": 3, "bcode_scan": 3}


def run(argv, cwd, env=None):
    return subprocess.run(argv, cwd=cwd, capture_output=True, text=True, errors="replace", timeout=120, env=env)


def help_to_full_disk(name, command, cwd):
    """A fault when --help into /dev/full ends well or says nothing of it."""
    with open("/dev/full", "w") as full:
        done = subprocess.run(command + ["--help"], cwd=cwd, stdout=full, stderr=subprocess.PIPE, text=True,
                              errors="replace", timeout=120)
    said = "%s: cannot write the usage to standard output: No space left on device\n" % name
    status = CANNOT_WRITE_STATUS.get(name, 1)
    if done.returncode != status or done.stderr != said:
        return ["%s --help > /dev/full: status %d (not %d), standard error %r" % (name, done.returncode, status,
                                                                                  done.stderr[-500:])]
    return []


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", required=True)
    parser.add_argument("--source", required=True)
    args = parser.parse_args()
    faults = []
    with tempfile.TemporaryDirectory() as work:
        for name, command, wrong, named in programs(os.path.abspath(args.bin), os.path.abspath(args.source)):
            shown = run(command + ["--help"], work)
            if shown.returncode != 0 or "usage: " + name.split(".")[0] not in shown.stdout:
                faults.append("%s --help: status %d, standard output %r" % (name, shown.returncode,
                                                                             shown.stdout[:300]))
            if not name.endswith(".py"):
                faults += help_to_full_disk(name, command, work)
            refused = run(command + wrong, work) if wrong is not None else None
            if refused and (refused.returncode == 0 or named not in refused.stderr or refused.stdout):
                faults.append("%s %s: status %d, standard error %r, standard output %r"
                              % (name, " ".join(wrong), refused.returncode, refused.stderr[-500:],
                                 refused.stdout[:300]))
            for result in (shown, refused):
                if result and any(mark in result.stderr for mark in SANITIZER_MARKS):
                    faults.append("%s: sanitizer report\n%s" % (name, result.stderr[-2000:]))
            print("%-20s usage %-5s refusal %s" % (name, "ok" if shown.returncode == 0 else "FAULT",
                                                   refused.stderr.splitlines()[0] if refused and refused.stderr
                                                   else "-"))

        # The log reader without numpy (as a python3 that lacks it runs it),
        # and on a folder and a closed pipe: messages, never a traceback.
        reader = os.path.join(os.path.abspath(args.source), "base/log/tests/hlog_read.py")
        blocked = ("import sys, runpy; sys.modules['numpy'] = None; sys.argv = [%r] + sys.argv[1:]; "
                   "runpy.run_path(%r, run_name='__main__')" % (reader, reader))
        folder = run(["/usr/bin/python3", "-c", blocked, work], work)
        if folder.returncode != 2 or "Is a directory" not in folder.stderr or "Traceback" in folder.stderr:
            faults.append("hlog_read.py FOLDER without numpy: status %d, %r" % (folder.returncode, folder.stderr))
        sys.path.insert(0, os.path.dirname(reader))
        import hlog_read
        data = bytes((i * 37 + 11) % 256 for i in range(8 * 50 + 3))
        key = [0x12345678, 0x9ABCDEF0, 0xDEADBEEF, 0x01020304]
        if hlog_read.np is not None and hlog_read.tea_decipher(data, key) != hlog_read.tea_decipher_plain(data, key):
            faults.append("hlog_read.py deciphers differently without numpy")
        log = os.path.join(work, "big.hlog")
        with open(log, "wb") as out:
            text = b"a line of the log\n" * 200000
            out.write(bytes([0x06, 1, 0, 0, 0]) + len(text).to_bytes(4, "little") + bytes(64) + text + b"\0")
        piped = subprocess.run("/usr/bin/python3 %s %s | head -1" % (reader, log), shell=True, cwd=work,
                               capture_output=True, text=True, timeout=120)
        if piped.stdout != "a line of the log\n" or "Traceback" in piped.stderr:
            faults.append("hlog_read.py into a closed pipe: %r %r" % (piped.stdout[:100], piped.stderr[-500:]))

        # The test-model script makes its output folder, parents and all.
        models = os.path.join(os.path.abspath(args.source), "barcode/engine/testing/make_test_models.py")
        nested = os.path.join(work, "new", "models")
        made = run(["/usr/bin/python3", models, nested], work)
        if made.returncode != 0 or not os.path.isfile(os.path.join(nested, "vorn", "res1.param")):
            faults.append("make_test_models.py NEW/FOLDER: status %d %r" % (made.returncode, made.stderr[-500:]))
        else:
            faults += readable_errors(os.path.abspath(args.bin), work, os.path.join(nested, "vorn"))
    for fault in faults:
        print("FAULT " + fault)
    return 1 if faults else 0


def readable_errors(bin_dir, work, vorn_models):
    """A source that cannot be read is named with the reason in words beside
    the code, and an input the network lacks with the inputs it has: a code or
    a bare name alone tells a user nothing."""
    faults = []
    folder = os.path.join(work, "a-folder")
    os.makedirs(folder, exist_ok=True)
    sources = [("missing.mp4", "No such file or directory"), (folder, "Is a directory")]
    if os.geteuid() != 0:  # root reads a file whatever its mode
        locked = os.path.join(work, "locked.mp4")
        with open(locked, "wb") as out:
            out.write(b"\0" * 64)
        os.chmod(locked, 0)
        sources.append((locked, "Permission denied"))
    for source, reason in sources:
        for name, said in (("sdk_play", "sdk_play: cannot play %s: %s (error 110"),
                           ("media_probe", "media_probe: cannot open %s: %s (error 110")):
            done = run([os.path.join(bin_dir, name), source], work)
            if (done.returncode != 1 or said % (source, reason) not in done.stderr
                    or any(mark in done.stderr for mark in SANITIZER_MARKS)):
                faults.append("%s %s: status %d, standard error %r" % (name, source, done.returncode,
                                                                       done.stderr[-500:]))
    grey = os.path.join(work, "grey.npy")
    # A float32 array of (3, 4, 4) in NumPy's own format, version 1.0.
    header = "{'descr': '<f4', 'fortran_order': False, 'shape': (3, 4, 4), }"
    header += " " * (63 - (10 + len(header)) % 64) + "\n"
    with open(grey, "wb") as out:
        out.write(b"\x93NUMPY\x01\x00" + len(header).to_bytes(2, "little") + header.encode() + bytes(4 * 48))
    done = run([os.path.join(bin_dir, "vorn_run"), os.path.join(vorn_models, "res1.param"),
                os.path.join(vorn_models, "res1.bin"), "nosuch=" + grey, "--", "fc=" + os.path.join(work, "o.npy")],
               work)
    if (done.returncode != 1 or "vorn_run: the network has no blob nosuch (its inputs: data)\n" not in done.stderr
            or any(mark in done.stderr for mark in SANITIZER_MARKS)):
        faults.append("vorn_run nosuch=IN.npy: status %d, standard error %r" % (done.returncode, done.stderr[-500:]))
    return faults


if __name__ == "__main__":
    sys.exit(main())
