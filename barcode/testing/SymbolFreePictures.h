// Fifty pictures without any symbol, made by ImageMagick, that the scan
// driver's tests and the multi-format reader's benchmark both read: noise
// of five strengths, text in several sizes, ImageMagick's built-in pictures
// and plasma fractals, none larger than 640 x 480.
#pragma once

#include <string>
#include <vector>

#include "barcode/testing/ReferenceSymbols.h"

namespace bcode {
namespace testing {

// ImageMagick arguments of each picture, without the output.
std::vector<std::vector<std::string>> symbolFreePictureArguments();

// `convert` with the arguments of one picture, writing it as an 8-bit grey
// PGM of at most 640 x 480 to `path`.
ToolRun makeSymbolFreePicture(const std::vector<std::string>& arguments, const std::string& path);

}  // namespace testing
}  // namespace bcode
