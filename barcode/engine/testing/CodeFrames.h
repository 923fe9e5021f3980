#pragma once

#include <string>

#include "barcode/testing/GreyRaster.h"

namespace ovrin::testing {

// The payload's QR Code from qrencode (level M) with `modulePixels` pixels
// per module and its four-module quiet zone. Throws std::runtime_error when
// qrencode refuses.
bcode::testing::GreyRaster qrSymbol(const std::string& payload, int modulePixels);

// Copies `piece` onto `canvas` with its top-left pixel at (x, y); throws
// std::runtime_error when it does not fit.
void pastePiece(bcode::testing::GreyRaster& canvas, const bcode::testing::GreyRaster& piece, int x, int y);

// Paints the right third of the picture white, finder pattern included, so
// that no reader can decode the symbol in it.
void whitenRightThird(bcode::testing::GreyRaster& picture);

}  // namespace ovrin::testing
