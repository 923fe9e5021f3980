# Compares vorn_run's outputs with the expected arrays bit for bit.
# An output line may name the array of one level as at_LEVEL=FILE. It may
# also carry rel=FILE, an array of relative tolerances by value (0: the bits
# must match; r > 0: within r * |expected|, NaN where NaN is expected), and
# near=FILE with neartol=T: besides, every value within T of FILE's float64
# array (NaN where it holds NaN), an independent formula. bound=FILE with
# ref=FILE: instead of the bits, every value within its bound (float64 array)
# of the float64 reference (a bound of 0 asks for the reference exactly; an
# infinite reference asks for that infinity, a NaN one for NaN);
# bound_at_LEVEL=FILE replaces the bound at that level.
#   check_outputs.py CASE_DIR RUN_DIR LEVEL [RUN_DIR LEVEL ...]
# Checks every run folder in turn; the case folder's arrays are read once
# for all of them (a network's outputs run to hundreds of files, and one
# process for all of a test's runs starts numpy once).
# Prints one line per mismatch and exits 1 when there is any.
import functools
import re
import sys

import numpy as np

# The header of a little-endian C-order .npy file, as numpy and vorn_run
# write it.
SIMPLE_HEADER = re.compile(rb"\{'descr': '([<|][a-z][0-9]+)', 'fortran_order': False, 'shape': \(([0-9, ]*)\), \} *\n")


def load(path):
    """np.load's array, read without its Python 2 header filter (it tokenizes
    every header and took half of a check's time): a plain version 1.0
    header is parsed here; any other file goes to np.load with its errors."""
    with open(path, 'rb') as f:
        data = f.read()
    if data[:8] == b'\x93NUMPY\x01\x00' and len(data) >= 10:
        end = 10 + int.from_bytes(data[8:10], 'little')
        header = SIMPLE_HEADER.fullmatch(data[10:end])
        if header is not None:
            dtype = np.dtype(header.group(1).decode())
            shape = tuple(int(n) for n in header.group(2).split(b',') if n.strip())
            if len(data) - end == dtype.itemsize * int(np.prod(shape, dtype=np.int64)):
                return np.frombuffer(data, dtype, offset=end).reshape(shape)
    return np.load(path)


@functools.lru_cache(maxsize=None)
def case_array(case_dir, file):
    # Never written to: one copy serves every run.
    array = load(case_dir + '/' + file)
    array.setflags(write=False)
    return array


def check_output(case_dir, parts, run_dir, level):
    """(mismatches, outputs checked) of one output line of the manifest."""
    tolerance = None
    at_level = {}
    relative = near = bound = reference = None
    near_tolerance = 0.0
    bound_at_level = {}
    for part in parts[3:]:
        if part.startswith('bound_at_'):
            name, file = part[9:].split('=', 1)
            bound_at_level[name] = file
        elif part.startswith('tol='):
            tolerance = float(part[4:])
        elif part.startswith('at_'):
            name, file = part[3:].split('=', 1)
            at_level[name] = file
        elif part.startswith('rel='):
            relative = case_array(case_dir, part[4:])
        elif part.startswith('near='):
            near = case_array(case_dir, part[5:])
        elif part.startswith('neartol='):
            near_tolerance = float(part[8:])
        elif part.startswith('bound='):
            bound = case_array(case_dir, part[6:])
        elif part.startswith('ref='):
            reference = case_array(case_dir, part[4:])
    parts = [p for p in parts if p.split('=', 1)[0] not in ('tol', 'rel', 'near', 'neartol', 'bound', 'ref') and
             not p.startswith('at_') and not p.startswith('bound_at_')]
    blob, expected = parts[1], parts[2]
    if level == 'avx2' and len(parts) > 3:
        expected = parts[3]
    expected = at_level.get(level, expected)
    if level in bound_at_level:
        bound = case_array(case_dir, bound_at_level[level])
    want = case_array(case_dir, expected)
    try:
        got = load(run_dir + '/' + blob + '.npy')
    except OSError as error:
        print('%s: no output (%s)' % (blob, error))
        return 1, 0
    if got.dtype != np.float32 or got.shape != want.shape:
        print('%s: got %s %s, want float32 %s' % (blob, got.dtype, got.shape, want.shape))
        return 1, 1
    if tolerance is not None:
        diff = ~(np.abs(got.astype(np.float64) - want.astype(np.float64)) <= tolerance)
    else:
        diff = got.view(np.uint32) != want.view(np.uint32)
    if bound is not None:
        g = got.astype(np.float64)
        with np.errstate(invalid='ignore'):
            diff = ~((np.abs(g - reference) <= bound) | (g == reference) | (np.isnan(g) & np.isnan(reference)))
        if diff.any():
            index = tuple(int(i[0]) for i in np.nonzero(diff))
            print('%s: %d of %d values outside their bound, first at %s: got %r, reference %r, bound %g' % (
                blob, int(diff.sum()), diff.size, index, float(got[index]), float(reference[index]),
                float(bound[index])))
            return 1, 1
        return 0, 1
    bad = 0
    if relative is not None:
        g, w = got.astype(np.float64), want.astype(np.float64)
        close = (np.abs(g - w) <= relative * np.abs(w)) | (np.isnan(g) & np.isnan(w))
        diff = np.where(relative > 0, ~close, diff)
    if near is not None:
        g = got.astype(np.float64)
        far = ~((np.abs(g - near) <= near_tolerance) | (np.isnan(g) & np.isnan(near)))
        if far.any():
            index = tuple(int(i[0]) for i in np.nonzero(far))
            print('%s: %d of %d values farther than %g from the formula, first at %s: got %r, formula %r' % (
                blob, int(far.sum()), far.size, near_tolerance, index, float(got[index]), float(near[index])))
            bad += 1
    if diff.any():
        index = tuple(int(i[0]) for i in np.nonzero(diff))
        print('%s: %d of %d values differ, first at %s: got %r (0x%08x), want %r (0x%08x)' % (
            blob, int(diff.sum()), diff.size, index, float(got[index]), int(got.view(np.uint32)[index]),
            float(want[index]), int(want.view(np.uint32)[index])))
        bad += 1
    return bad, 1


def check_run(case_dir, manifest, run_dir, level):
    bad = checked = 0
    for parts in manifest:
        if not parts or parts[0] != 'output':
            continue
        b, c = check_output(case_dir, parts, run_dir, level)
        bad += b
        checked += c
    print('%s at %s: checked %d outputs, %d wrong' % (run_dir, level, checked, bad))
    return bad


def main():
    if len(sys.argv) < 4 or len(sys.argv) % 2 != 0:
        sys.exit('usage: check_outputs.py CASE_DIR RUN_DIR LEVEL [RUN_DIR LEVEL ...]')
    case_dir = sys.argv[1]
    manifest = [line.split() for line in open(case_dir + '/manifest.txt')]
    wrong = [check_run(case_dir, manifest, run_dir, level) for run_dir, level in zip(sys.argv[2::2], sys.argv[3::2])]
    sys.exit(1 if any(wrong) else 0)


main()
