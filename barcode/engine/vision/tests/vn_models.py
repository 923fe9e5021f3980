"""Small framework models for the inference wrapper's tests.

  vn_models.py DIR   writes DIR/prior.drav (one PriorBox operator over a
                     1x4x5x8 feature map and a 1x40x50x3 image, with the
                     same constant stored as fp32), DIR/prior16.drav (that
                     constant stored as fp16), DIR/priors.f32 (the numpy
                     replay of the output) and DIR/weights.f32 (the fp32
                     constant)
"""
import os
import sys

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "../../../../nn/framework/runtime/testing"))
import drav_model as dm  # noqa: E402
import prior_box_reference as pb  # noqa: E402

F32, F16 = 11, 10
NHWC_CPU_F32 = (7, 1, 11)


def prior_model(weights, kind):
    params = pb.case(min=[12.0], max=[20.0], ratios=[2.0], var=[0.1, 0.1, 0.2, 0.2])
    m = dm.Model()
    feat = m.add_rw("feat", F32, (1, 4, 5, 8))
    data = m.add_rw("data", F32, (1, 40, 50, 3))
    out = m.add_rw("priors", F32, (1, 2, 4 * 5 * 4 * 4))
    w = m.add_ro("w", kind, weights.shape, weights.tobytes())
    m.add_op("priorbox", dm.CUSTOM, weights=[w], inputs=[feat, data], outputs=[out],
             params={"customOpTypeID": 0xFEFF}, custom=pb.blob(params))
    m.inputs = [feat, data]
    m.outputs = [out]
    m.in_layouts = [NHWC_CPU_F32]
    m.out_layouts = [(0, 0, 0)]
    return m.build()[0], pb.replay(params, 4, 5, 40, 50)


def main(directory):
    rng = np.random.default_rng(105)
    w32 = (rng.standard_normal(37) * 10).astype(np.float32)
    for name, w in (("prior.drav", w32), ("prior16.drav", w32.astype(np.float16))):
        data, priors = prior_model(w, F32 if w.dtype == np.float32 else F16)
        with open(os.path.join(directory, name), "wb") as f:
            f.write(data)
    with open(os.path.join(directory, "priors.f32"), "wb") as f:
        f.write(priors.tobytes())
    with open(os.path.join(directory, "weights.f32"), "wb") as f:
        f.write(w32.astype("<f4").tobytes())


if __name__ == "__main__":
    main(sys.argv[1])
