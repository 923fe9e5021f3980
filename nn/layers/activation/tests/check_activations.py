# Compares activation layers run by a test with numpy's replay, bit for bit.
#
#   check_activations.py DIR REPLAY_DIR
#
# DIR/cases.txt: one line per run, "NAME KIND LEVEL PACK SHAPE [ID=0xBITS ...]"
# (SHAPE the logical extents joined by commas, a parameter as the bits of the
# float the test set); DIR/NAME.in.f32 and NAME.out.f32 hold the logical
# input and output as raw float32. Prints one line per wrong run; exits 1
# when there is one.
import sys

import numpy as np

folder, replay_dir = sys.argv[1], sys.argv[2]
sys.path.insert(0, replay_dir)
from activation_replay import Layer  # noqa: E402
import vector_replay as vr  # noqa: E402

bad = 0
runs = 0
for line in open(folder + '/cases.txt'):
    fields = line.split()
    if not fields:
        continue
    name, kind, level, pack, shape = fields[:5]
    params = {}
    for field in fields[5:]:
        pid, bits = field.split('=')
        params[int(pid)] = vr.bits_f32(int(bits, 16))
    shape = tuple(int(e) for e in shape.split(','))
    x = np.fromfile('%s/%s.in.f32' % (folder, name), np.float32).reshape(shape)
    got = np.fromfile('%s/%s.out.f32' % (folder, name), np.float32).reshape(shape)
    want = Layer(kind, params).replay(x, level, int(pack))
    runs += 1
    wrong = np.nonzero(got.view(np.uint32).ravel() != want.view(np.uint32).ravel())[0]
    if wrong.size:
        i = wrong[0]
        print('%s %s at %s packed by %s: %d of %d values differ, first %r gives 0x%08x, want 0x%08x' % (
            name, kind, level, pack, wrong.size, got.size, float(x.ravel()[i]), got.view(np.uint32).ravel()[i],
            want.view(np.uint32).ravel()[i]))
        bad += 1
print('checked %d runs, %d wrong' % (runs, bad))
sys.exit(1 if bad else 0)
