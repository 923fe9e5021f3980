"""frame_compare.py against frames made here with NumPy: equal frames read
99.00 (the cap), a dropped frame is counted, and frames that differ are bad
with their real PSNR (a shift of 10 in every byte is 28.13 dB), not 0.00.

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
    print(f"{len(cases) - failed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
