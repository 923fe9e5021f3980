"""frame_compare.py against frames made here with NumPy: equal frames read
99.00 (the cap), a dropped frame is counted, and frames that differ are bad
with their real PSNR (a shift of 10 in every byte is 28.13 dB), not 0.00.
A file that cannot be read or written ends the run with 2 and a line that
names it with the reason, never a traceback or 1 (bad frames); a sheet cut
short by a file size limit leaves the sheet that was there. A size or a
count of tiles below 1 is a bad argument (2).

usage: frame_compare_test.py FRAME_COMPARE_SCRIPT
"""
import os
import subprocess
import sys
import tempfile

import numpy as np

WIDTH, HEIGHT = 16, 8


def compare(script, folder, frames, reference):
    frames_path = os.path.join(folder, "frames.bgr")
    reference_path = os.path.join(folder, "reference.bgr")
    np.asarray(frames, np.uint8).tofile(frames_path)
    np.asarray(reference, np.uint8).tofile(reference_path)
    run = subprocess.run([sys.executable, script, "--frames", frames_path, "--reference", reference_path,
                          "--width", str(WIDTH), "--height", str(HEIGHT)], capture_output=True, text=True)
    return run.returncode, run.stdout.strip()


def faults(script, folder, reference):
    """The failures of one run on files it cannot use, one line each."""
    frames_path = os.path.join(folder, "frames.bgr")
    np.asarray(reference, np.uint8).tofile(frames_path)
    sheet = os.path.join(folder, "sheet.png")
    earlier = b"the sheet of an earlier run"
    missing = os.path.join(folder, "missing", "sheet.png")
    cases = [
        ("sheet in a missing folder", [], ["--png", missing], f"cannot write {missing}: No such file or directory"),
        ("sheet on a full device", [], ["--png", "/dev/full"], "cannot write /dev/full: No space left on device"),
        ("sheet named by a folder", [], ["--png", folder], f"cannot write {folder}: Is a directory"),
        # 6 tiles of random bytes make a sheet of 3 KiB and more: past 1 KiB.
        ("sheet cut by a size limit", ["/bin/bash", "-c", "trap '' XFSZ; ulimit -f 1; exec \"$0\" \"$@\""],
         ["--png", sheet], f"cannot write {sheet}: File too large"),
        ("frames missing", [], ["--frames", os.path.join(folder, "none.bgr")],
         f"cannot read {os.path.join(folder, 'none.bgr')}: No such file or directory"),
        ("sheet over the frames", [], ["--png", frames_path],
         f"--png {frames_path}: the sheet would be written over the input {frames_path}"),
        ("frames of another size", [], ["--width", str(WIDTH - 1)],
         f"{frames_path}: {reference.size} bytes is not a whole number of {WIDTH - 1}x{HEIGHT} frames"),
    ]
    failures = []
    for name, wrapper, change, said in cases:
        with open(sheet, "wb") as out:
            out.write(earlier)
        arguments = {"--frames": frames_path, "--reference": frames_path, "--width": str(WIDTH),
                     "--height": str(HEIGHT)}
        arguments.update(dict(zip(change[::2], change[1::2])))
        run = subprocess.run(wrapper + ["/usr/bin/python3", script] + [word for pair in arguments.items()
                                                                         for word in pair],
                             capture_output=True, text=True)
        with open(sheet, "rb") as kept:
            sheet_kept = kept.read() == earlier
        leftovers = sorted(name for name in os.listdir(folder) if name.endswith(".part"))
        if (run.returncode, run.stderr, sheet_kept, leftovers) != (2, f"frame_compare.py: {said}\n", True, []):
            failures.append(f"{name}: got {run.returncode} {run.stderr!r}, sheet kept {sheet_kept}, "
                            f"leftovers {leftovers}; wanted 2 \"frame_compare.py: {said}\"")
    # Sizes and counts that hold no frame are bad arguments, not bad frames.
    arguments = [(["--width", "0"], "argument --width: '0' is not a whole number from 1"),
                 (["--height", "-8"], "argument --height: '-8' is not a whole number from 1"),
                 (["--tiles", "0", "--png", sheet], "argument --tiles: '0' is not a whole number from 1")]
    for change, said in arguments:
        given = {"--frames": frames_path, "--reference": frames_path, "--width": str(WIDTH), "--height": str(HEIGHT)}
        given.update(dict(zip(change[::2], change[1::2])))
        run = subprocess.run(["/usr/bin/python3", script] + [word for pair in given.items() for word in pair],
                             capture_output=True, text=True)
        if run.returncode != 2 or said not in run.stderr or "Traceback" in run.stderr:
            failures.append(f"{' '.join(change)}: got {run.returncode} {run.stderr[-300:]!r}; wanted 2 and {said!r}")
    return len(cases) + len(arguments), failures


def main(argv):
    script = argv[1]
    rng = np.random.default_rng(7)
    reference = rng.integers(20, 230, size=(6, HEIGHT, WIDTH, 3), dtype=np.uint8)
    cases = [
        ("equal", reference, 0, "frames 6 reference 6 matched 6 dropped 0 bad 0 psnr min 99.00 mean 99.00 dB"),
        ("one dropped", np.delete(reference, 2, axis=0), 0,
         "frames 5 reference 6 matched 5 dropped 1 bad 0 psnr min 99.00 mean 99.00 dB"),
        ("all shifted", reference + 10, 1, "frames 6 reference 6 matched 0 dropped 0 bad 6 psnr min 28.13 mean 28.13 dB"),
        ("none read", reference[:0], 1, "frames 0 reference 6 matched 0 dropped 6 bad 0 psnr min none mean none dB"),
    ]
    failed = 0
    with tempfile.TemporaryDirectory() as folder:
        for name, frames, status, line in cases:
            got_status, got_line = compare(script, folder, frames, reference)
            if (got_status, got_line) != (status, line):
                print(f"{name}: got {got_status} \"{got_line}\", wanted {status} \"{line}\"")
                failed += 1
        count, failures = faults(script, folder, reference)
    for failure in failures:
        print(failure)
    failed += len(failures)
    print(f"{len(cases) + count - failed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
