// Loading the grey images the scan driver reads: binary PGM (P5) and PNG.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace bcode_scan {

struct GreyPicture {
    int width = 0;
    int height = 0;
    // Row-major, one byte per pixel, 0 darkest, 255 lightest.
    std::vector<uint8_t> pixels;
};

// Largest picture accepted, in pixels; larger ones are refused before any
// pixel storage is allocated.
constexpr long long kMaxPixels = 100LL * 1000 * 1000;

// Reads a binary PGM (P5, maxval 1 to 255, '#' comments in the header) or a
// PNG file. PGM samples are scaled to 0..255; PNG images of any colour type
// and bit depth come out as 8-bit grey, transparency composed over white.
// False with a message in `error` for anything else.
bool loadGreyPicture(const std::string& path, GreyPicture& picture, std::string& error);

// The same for bytes already in memory (PGM or PNG).
bool decodeGreyPicture(const std::string& bytes, GreyPicture& picture, std::string& error);

}  // namespace bcode_scan
