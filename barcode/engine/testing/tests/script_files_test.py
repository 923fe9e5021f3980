"""The engine's test scripts where their files fail: a write that fails
half-way (a file size limit) leaves the files it would replace as they were
and no temporary behind; an input of the wrong kind or size (a folder,
/dev/zero) and an output that cannot be written (/dev/full, a missing
folder) end with status 1 and one line that names the file and the reason,
never a traceback or a 0.

usage: script_files_test.py MAKE_TEST_MODELS CODE_PICTURES
"""
import os
import shutil
import subprocess
import sys
import tempfile

PY = "/usr/bin/python3"


def run(argv, limit_kib=None):
    if limit_kib is not None:
        argv = ["/bin/bash", "-c", 'trap "" XFSZ; ulimit -f %d; exec "$@"' % limit_kib, "limited"] + argv
    done = subprocess.run(argv, capture_output=True, text=True, timeout=120)
    return done.returncode, done.stderr


def snapshot(folder):
    """Every file under `folder` with its bytes."""
    files = {}
    for root, _, names in os.walk(folder):
        for name in names:
            path = os.path.join(root, name)
            with open(path, "rb") as f:
                files[os.path.relpath(path, folder)] = f.read()
    return files


def main(argv):
    models, pictures = [PY, argv[1]], [PY, argv[2]]
    failed = 0
    checks = 0

    def expect(name, ok, detail):
        nonlocal failed, checks
        checks += 1
        if not ok:
            print("%s: %s" % (name, detail))
            failed += 1

    with tempfile.TemporaryDirectory() as folder:
        nets = os.path.join(folder, "nets")
        status, err = run(models + [nets])
        expect("nets made", status == 0, err)
        three = os.path.join(folder, "three.png")
        status, err = run(pictures + ["three", three])
        expect("picture drawn", status == 0, err)
        before = snapshot(folder)

        # Half-way: 1 KiB a file.
        status, err = run(models + [nets], limit_kib=1)
        expect("nets over the limit", status == 1 and err.startswith("make_test_models.py: " + nets + "/")
               and err.endswith(": File too large\n") and "Traceback" not in err, "%d %r" % (status, err))
        status, err = run(pictures + ["three", three], limit_kib=1)
        expect("picture over the limit", (status, err) == (1, "code_pictures.py: %s: File too large\n" % three),
               "%d %r" % (status, err))
        expect("old files kept, no temporaries", snapshot(folder) == before,
               sorted(set(snapshot(folder)) ^ set(before)) or "contents changed")

        tiny = os.path.join(folder, "in.f32")
        with open(tiny, "wb") as f:
            f.write(bytes(64))
        missing = os.path.join(folder, "none", "out")
        cases = [
            (models + ["--sr", "/dev/zero", "4", "4", missing],
             "/dev/zero: holds more than 64 bytes, not the 64 of a 4 x 4 float32 picture"),
            (models + ["--det", folder, "4", "4", missing], folder + ": Is a directory"),
            (models + ["--sr", tiny, "5", "5", missing], tiny + ": holds 64 bytes, not the 100 of a 5 x 5 float32 picture"),
            (models + ["--sr", tiny, "4", "4", "/dev/full"], "/dev/full: No space left on device"),
            (models + ["--sr", tiny, "4", "4", missing], missing + ": No such file or directory"),
            (models + ["--page", "/dev/full"], "/dev/full: No space left on device"),
            (pictures + ["three", "/dev/full"], "/dev/full: No space left on device"),
            (pictures + ["three", missing], missing + ": No such file or directory"),
            (pictures + ["offcentre", tiny], tiny + ": File exists"),
        ]
        for command, line in cases:
            status, err = run(command)
            program = os.path.basename(command[1])
            expect(" ".join(command[2:]), (status, err) == (1, "%s: %s\n" % (program, line)), "%d %r" % (status, err))
    print("%d passed, %d failed" % (checks - failed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
