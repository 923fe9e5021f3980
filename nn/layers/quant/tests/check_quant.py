# Compares quantization layers run by a test with numpy's replay, bit for bit.
#
#   check_quant.py DIR REPLAY_DIR
#
# DIR/cases.txt: one line per run,
#   "NAME KIND LEVEL PACK OUT_PACK SHAPE [CODE [ARG_BITS ...]]"
# (SHAPE the logical extents joined by commas, outer first; an argument as
# the float's bits in hex); NAME.in holds the logical input (int32 or
# float32), NAME.out the logical output as float32, NAME.w0, .w1, .w2 the
# weight arrays in load order (an empty file: no array). Prints one line per
# wrong run; exits 1 when there is one.
import os
import sys

import numpy as np

folder, replay_dir = sys.argv[1], sys.argv[2]
sys.path.insert(0, replay_dir)
import quant_replay as qr  # noqa: E402
import vector_replay as vr  # noqa: E402


def weights(name, i):
    path = '%s/%s.w%d' % (folder, name, i)
    if not os.path.exists(path):
        return None
    values = np.fromfile(path, np.float32)
    return values if values.size else None


bad = 0
runs = 0
for line in open(folder + '/cases.txt'):
    fields = line.split()
    if not fields:
        continue
    name, kind, level, pack, out_pack, shape = fields[:6]
    pack, out_pack = int(pack), int(out_pack)
    shape = tuple(int(e) for e in shape.split(','))
    raw = np.fromfile('%s/%s.in' % (folder, name), np.uint32).reshape(shape)
    got = np.fromfile('%s/%s.out' % (folder, name), np.float32).reshape(shape)
    if kind == 'Requantize':
        code = int(fields[6])
        args = [vr.bits_f32(int(b, 16)) for b in fields[7:]]
        layer = qr.Requantize(weights(name, 0), weights(name, 1), weights(name, 2), code, args)
        want = layer.replay(raw.view(np.int32), level, pack)
    elif kind == 'Dequantize':
        want = qr.Dequantize(weights(name, 0), weights(name, 1)).replay(raw.view(np.int32), level, pack)
    else:
        want = qr.Quantize(weights(name, 0)).replay(raw.view(np.float32), level, pack, out_pack)
    runs += 1
    wrong = np.nonzero(got.view(np.uint32).ravel() != want.view(np.uint32).ravel())[0]
    if wrong.size:
        i = wrong[0]
        print('%s %s at %s, pack %d to %d, shape %s, %s: %d of %d values differ, first [%d] input 0x%08x gives %r, '
              'want %r' % (name, kind, level, pack, out_pack, shape, ' '.join(fields[6:]), wrong.size, got.size, i,
                           raw.ravel()[i], float(got.ravel()[i]), float(want.ravel()[i])))
        bad += 1
print('checked %d runs, %d wrong' % (runs, bad))
sys.exit(1 if bad else 0)
