// Pictures of one-dimensional symbols made by zint, and what zbarimg reads
// from them, for the one-dimensional reader tests.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "barcode/testing/GreyRaster.h"

namespace bcode {
namespace testing {

// A symbol as zint drew it: the PNG file it wrote and its grey pixels.
struct LinearSymbol {
    std::string pngPath;
    GreyRaster raster;
};

// zint's symbology numbers, as zintLinear takes them.
namespace zint {
inline constexpr int kItf = 3;
inline constexpr int kCode39 = 8;
inline constexpr int kEan = 13;
inline constexpr int kGs1_128 = 16;
inline constexpr int kCodabar = 18;
inline constexpr int kCode128 = 20;
inline constexpr int kCode93 = 25;
inline constexpr int kUpcA = 34;
inline constexpr int kUpcE = 37;
}  // namespace zint

// zint with the symbology number `barcodeType`, the payload (read from a file,
// so any bytes may be given), quiet zones on, `scale` pixels per module and
// any further options; the PNG goes to `pngPath`. Empty when zint refuses;
// `error` then receives its message.
std::optional<LinearSymbol> zintLinear(int barcodeType, const std::string& payload,
                                       const std::vector<std::string>& options, int scale,
                                       const std::string& pngPath, std::string* error = nullptr);

// Any picture file as grey pixels: a PNG of 8 bits or less read in this
// process as Pillow reads it, anything else by Pillow in a separate
// /usr/bin/python3.
std::optional<GreyRaster> readPictureGrey(const std::string& path, std::string* error = nullptr);

// The picture turned by 180 degrees.
GreyRaster rotated180(const GreyRaster& image);

// What `zbarimg -q -Supca.enable -Supce.enable` reads from a picture file:
// one "SYMBOLOGY:text" entry per symbol found, empty when none.
std::vector<std::string> zbarRead(const std::string& path);

}  // namespace testing
}  // namespace bcode
