"""Small nets for the engine's AI tests, made at test time.

  make_test_models.py DIR   writes the super-resolution net, one fixed
                            transposed convolution that doubles a grey
                            picture with bilinear weights, in both formats:
                            DIR/res1.bin (framework model, NHWC, three
                            channels in and out, each channel doubled on its
                            own) and DIR/vorn/res1.param, DIR/vorn/res1.bin
                            (one channel, "data" in, "fc" out).

The float64 forward here is the reference the tests hold the nets to:
  make_test_models.py --sr IN.f32 W H OUT.f32   runs it on a W x H picture.
"""
import os
import struct
import sys

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "../../../nn/framework/runtime/testing"))
import drav_model as dm  # noqa: E402

F32 = 11
NHWC_CPU_F32 = (7, 1, 11)

# The bilinear doubling kernel: 4x4, stride 2, one pixel cropped on each side,
# so a W x H picture becomes 2W x 2H.
SR_KERNEL = np.outer([0.25, 0.75, 0.75, 0.25], [0.25, 0.75, 0.75, 0.25])
SR_STRIDE = 2
SR_PAD = 1
SR_BIAS = 0.0


def sr_forward(picture):
    """Transposed convolution in float64: every input pixel adds the kernel,
    scaled by its value, at twice its position; then the pad is cropped."""
    h, w = picture.shape
    k = SR_KERNEL.shape[0]
    full = np.zeros(((h - 1) * SR_STRIDE + k, (w - 1) * SR_STRIDE + k))
    for y in range(h):
        for x in range(w):
            full[y * SR_STRIDE:y * SR_STRIDE + k, x * SR_STRIDE:x * SR_STRIDE + k] += picture[y, x] * SR_KERNEL
    return full[SR_PAD:full.shape[0] - SR_PAD, SR_PAD:full.shape[1] - SR_PAD] + SR_BIAS


def vorn_sr(directory):
    os.makedirs(directory, exist_ok=True)
    k = SR_KERNEL.shape[0]
    with open(os.path.join(directory, "res1.param"), "w") as f:
        f.write("7767517\n2 2\n")
        f.write("Input data 0 1 data\n")
        f.write("Deconvolution fc 1 1 data fc 0=1 1=%d 3=%d 4=%d 5=1 6=%d\n" % (k, SR_STRIDE, SR_PAD, k * k))
    with open(os.path.join(directory, "res1.bin"), "wb") as f:
        # Weights behind a zero flag word (plain float32), the bias without one.
        f.write(struct.pack("<I", 0))
        f.write(SR_KERNEL.astype("<f4").tobytes())
        f.write(np.array([SR_BIAS], dtype="<f4").tobytes())


def drav_sr(path, width=8, height=8):
    k = SR_KERNEL.shape[0]
    weight = np.zeros((3, 3, k, k), dtype=np.float32)
    for c in range(3):
        weight[c, c] = SR_KERNEL
    bias = np.full(3, SR_BIAS, dtype=np.float32)
    m = dm.Model()
    x = m.add_rw("data", F32, (1, height, width, 3))
    y = m.add_rw("sr", F32, (1, 2 * height, 2 * width, 3))
    w = m.add_ro("weight", F32, weight.shape, weight.tobytes())
    b = m.add_ro("bias", F32, bias.shape, bias.tobytes())
    filt = {"kernelH": k, "kernelW": k, "paddingMode": 0, "padTop": SR_PAD, "padBottom": SR_PAD,
            "padLeft": SR_PAD, "padRight": SR_PAD, "strideH": SR_STRIDE, "strideW": SR_STRIDE,
            "dilationH": 1, "dilationW": 1}
    params = {"filter2DParams": filt, "inC": 3, "outC": 3, "groups": 1, "hasBias": 1}
    m.add_op("sr", "Conv2DTranspose", weights=[w, b], inputs=[x], outputs=[y], in_layouts=[NHWC_CPU_F32],
             out_layouts=[NHWC_CPU_F32], hash=NHWC_CPU_F32, params=params)
    m.inputs, m.outputs = [x], [y]
    m.in_layouts, m.out_layouts = [NHWC_CPU_F32], [NHWC_CPU_F32]
    with open(path, "wb") as f:
        f.write(m.build()[0])


def main(argv):
    if argv[0] == "--sr":
        w, h = int(argv[2]), int(argv[3])
        picture = np.fromfile(argv[1], dtype="<f4").astype(np.float64).reshape(h, w)
        sr_forward(picture).astype("<f4").tofile(argv[4])
        return
    drav_sr(os.path.join(argv[0], "res1.bin"))
    vorn_sr(os.path.join(argv[0], "vorn"))


if __name__ == "__main__":
    main(sys.argv[1:])
