#include "barcode/testing/ImageDistortion.h"

#include <cstdio>
#include <stdexcept>
#include <string>

#include "barcode/testing/ReferenceSymbols.h"
#include "barcode/testing/SymbolRaster.h"
#include "barcode/testing/TempDir.h"

namespace bcode {
namespace testing {

namespace {

const char* const kScript = R"PY(
import sys
import numpy as np
from PIL import Image

src, dst, keystone, angle, sigma, seed = sys.argv[1], sys.argv[2], float(sys.argv[3]), float(sys.argv[4]), float(sys.argv[5]), int(sys.argv[6])
img = Image.open(src).convert('L')
fill = img.getpixel((0, 0))
w, h = img.size
if keystone != 0.0:
    inset = keystone * w / 2.0
    # Output corners (the keystoned quad) and the input corners they come from.
    out_pts = [(inset, 0.0), (w - inset, 0.0), (w, h), (0.0, h)]
    in_pts = [(0.0, 0.0), (w, 0.0), (w, h), (0.0, h)]
    rows = []
    rhs = []
    for (x, y), (u, v) in zip(out_pts, in_pts):
        rows.append([x, y, 1, 0, 0, 0, -u * x, -u * y]); rhs.append(u)
        rows.append([0, 0, 0, x, y, 1, -v * x, -v * y]); rhs.append(v)
    coeffs = np.linalg.solve(np.array(rows, dtype=float), np.array(rhs, dtype=float))
    img = img.transform((w, h), Image.PERSPECTIVE, tuple(coeffs), resample=Image.BILINEAR, fillcolor=fill)
if angle != 0.0:
    img = img.rotate(angle, resample=Image.BILINEAR, expand=True, fillcolor=fill)
a = np.asarray(img, dtype=float)
if sigma > 0.0:
    rng = np.random.default_rng(seed)
    a = a + rng.normal(0.0, sigma, a.shape)
a = np.clip(np.rint(a), 0, 255).astype(np.uint8)
Image.fromarray(a, 'L').save(dst)
)PY";

std::string formatDouble(double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.17g", value);
    return buffer;
}

}  // namespace

GreyRaster distort(const GreyRaster& image, const Distortion& distortion) {
    TempDir dir;
    const std::string in = dir.file("in.pgm");
    const std::string out = dir.file("out.pgm");
    writePgm(in, image);
    const ToolRun run = runTool({"/usr/bin/python3", "-c", kScript, in, out, formatDouble(distortion.keystone),
                                 formatDouble(distortion.rotationDegrees), formatDouble(distortion.noiseSigma),
                                 std::to_string(distortion.seed)});
    if (run.status != 0) {
        throw std::runtime_error("python distortion failed: " + run.err);
    }
    return readPgm(out);
}

}  // namespace testing
}  // namespace bcode
