/*
 * Sends pictures through an embedded Python script and reads the results back. Each picture is
 * written as a PGM file, its paths and parameters are added to one argument list, and a single
 * process handles the list in order. The outputs are then loaded in that same order, so result i
 * belongs to image i. The single-picture call is a batch of one.
 */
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

// The four corner pairs give two equations each for the eight perspective coefficients. They run
// from output to input because Pillow looks up a source point for each output pixel. At width 200,
// keystone 0.15 insets each top corner by 15, leaving 170. Noise comes last, so resampling doesn't
// smooth it and it also covers the filled canvas. A zero keystone, angle or sigma skips its step.
const char* const kScript = R"PY(
import sys
import numpy as np
from PIL import Image

def distort(src, dst, keystone, angle, sigma, seed):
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

# Six arguments a picture: every picture of a call in this one process.
for i in range(1, len(sys.argv), 6):
    a = sys.argv[i:i + 6]
    distort(a[0], a[1], float(a[2]), float(a[3]), float(a[4]), int(a[5]))
)PY";

// Seventeen significant digits carry a double through text and back unchanged, so Python computes
// with exactly the value the test gave.
std::string formatDouble(double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.17g", value);
    return buffer;
}

}  // namespace

GreyRaster distort(const GreyRaster& image, const Distortion& distortion) {
    return distortAll({image}, {distortion}).front();
}

std::vector<GreyRaster> distortAll(const std::vector<GreyRaster>& images, const std::vector<Distortion>& distortions) {
    // The loop below indexes both lists with one counter, so their lengths must agree.
    if (images.size() != distortions.size()) {
        throw std::invalid_argument("distortAll: one distortion per image");
    }
    TempDir dir;
    std::vector<std::string> argv = {"/usr/bin/python3", "-c", kScript};
    std::vector<std::string> outputs;
    for (size_t i = 0; i < images.size(); ++i) {
        // The index keeps the files of one batch apart in the shared directory.
        const std::string in = dir.file("in" + std::to_string(i) + ".pgm");
        outputs.push_back(dir.file("out" + std::to_string(i) + ".pgm"));
        writePgm(in, images[i]);
        const Distortion& d = distortions[i];
        // Number and order must match the script, which steps through its arguments six at a time:
        // source, target, keystone, angle, sigma, seed.
        argv.insert(argv.end(), {in, outputs.back(), formatDouble(d.keystone), formatDouble(d.rotationDegrees),
                                 formatDouble(d.noiseSigma), std::to_string(d.seed)});
    }
    const ToolRun run = runTool(argv);
    // An exception in the script ends the whole process, so one bad picture fails the batch and no
    // partial list is returned.
    if (run.status != 0) {
        throw std::runtime_error("python distortion failed: " + run.err);
    }
    std::vector<GreyRaster> distorted;
    for (const std::string& out : outputs) {
        distorted.push_back(readPgm(out));
    }
    return distorted;
}

}  // namespace testing
}  // namespace bcode
