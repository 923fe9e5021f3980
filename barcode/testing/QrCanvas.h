// A qrencode symbol drawn onto a light canvas at a chosen place, for the
// engine tests that need a code somewhere in a larger picture.
#pragma once

#include <string>

#include "barcode/testing/GreyRaster.h"

namespace bcode {
namespace testing {

// The payload's QR Code (qrencode, level M) with `modulePixels` pixels per
// module and a four-module quiet zone, its top-left quiet-zone corner at
// (x, y) of a canvas of `light` grey. Throws std::runtime_error when qrencode
// refuses or the symbol does not fit.
GreyRaster qrOnCanvas(const std::string& payload, int modulePixels, int canvasWidth, int canvasHeight, int x, int y,
                      uint8_t light = 255);

}  // namespace testing
}  // namespace bcode
