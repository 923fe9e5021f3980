// PNG files as grey pixels in the test process, the way Pillow's
// convert('L') makes them, so that the many zint pictures of the symbol
// tests need no interpreter each.
#pragma once

#include <optional>
#include <string>

#include "barcode/testing/GreyRaster.h"

namespace bcode {
namespace testing {

// The grey pixels of a PNG file of at most 8 bits a sample: grey and
// palette samples widened to 8 bits, colours weighted as Pillow weighs them
// (299/587/114 in 16-bit fixed point, rounded), any alpha or transparency
// ignored. Nothing when the file is not such a PNG (16-bit samples among
// them): the caller then asks Pillow.
std::optional<GreyRaster> readPngGreyAsPillow(const std::string& path);

}  // namespace testing
}  // namespace bcode
