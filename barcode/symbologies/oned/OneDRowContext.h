#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace bcode {
namespace oned {

// One position of the UPC/EAN digit cache: the best entry of each digit table
// at a row offset (-2 not measured yet, -1 measured without a match) and the
// width of the four runs there (-1 not measured yet).
struct DigitCacheEntry {
    int32_t bestL = -2;
    int32_t bestLG = -2;
    int32_t width = -1;
};

// Run-length view of the row being read, shared by every one-dimensional
// reader of one group: runs alternate in colour and cover the row without
// gaps. Created with everything empty or zero.
struct OneDRowContext {
    // Entry k is the pixel count of run k; sized to the row width, entries at
    // and past runCount carry no meaning.
    std::vector<int32_t> runLengths;
    // Entry k is the pixel where run k begins.
    std::vector<int32_t> runStarts;
    // Pixel 0 is white, so runs 0, 2, 4 ... are white.
    bool startsWhite = false;
    int32_t runCount = 0;

    // Used only by the UPC/EAN readers. What the EAN-13 reader read on this
    // row, so that UPC-E and UPC-A need not measure the digits again.
    bool ean13Decoded = false;
    // Bit 5 - x set when left digit x came from number set B.
    int32_t ean13ParityPattern = 0;
    int32_t ean13LeftEnd = 0;
    int32_t ean13RightEnd = 0;
    std::string ean13LeftDigits;
    std::string ean13Digits;
    // One entry per pixel of the row, indexed by the offset a digit starts at.
    std::vector<DigitCacheEntry> digitCache;
};

}  // namespace oned
}  // namespace bcode
