# Score arrays and the order the descending quicksort leaves them in, by the
# replay's plain recursion (detect_replay.sort_by_score): random scores with
# many ties, sorted and reversed runs, all equal, an organ pipe and a long
# random array.
#
#   sort_case.py DIR
#
# Writes scores.f32 and order.i32 (the input positions in their sorted
# order), one array after another, and sizes.txt with their lengths.
import os
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import detect_replay as dr  # noqa: E402

out = sys.argv[1]
rng = np.random.default_rng(6)
arrays = [
    rng.integers(0, 4, 40).astype(np.float32) / 4,
    rng.integers(0, 20, 700).astype(np.float32) / 8,
    np.arange(300, dtype=np.float32),
    np.arange(300, dtype=np.float32)[::-1].copy(),
    np.full(257, 0.5, np.float32),
    np.concatenate([np.arange(150), np.arange(150)[::-1]]).astype(np.float32),
    rng.uniform(0, 1, 3000).astype(np.float32),
    np.float32([0.25]),
    np.float32([0.5, 0.75]),
]
scores_out, order_out, sizes = [], [], []
for a in arrays:
    scores = list(a)
    order = list(range(len(a)))

    def swap(i, j):
        scores[i], scores[j] = scores[j], scores[i]
        order[i], order[j] = order[j], order[i]
    dr.sort_by_score(0, len(a) - 1, lambda k: scores[k], swap)
    assert all(scores[k] >= scores[k + 1] for k in range(len(a) - 1))
    scores_out.append(a)
    order_out.append(np.array(order, np.int32))
    sizes.append(len(a))
np.concatenate(scores_out).astype(np.float32).tofile(os.path.join(out, 'scores.f32'))
np.concatenate(order_out).astype(np.int32).tofile(os.path.join(out, 'order.i32'))
with open(os.path.join(out, 'sizes.txt'), 'w') as f:
    f.write(' '.join(str(n) for n in sizes) + '\n')
