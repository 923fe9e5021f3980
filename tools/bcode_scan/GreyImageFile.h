// Loading the grey images the scan driver reads: binary PGM (P5) and PNG.
#pragma once

#include <cstddef>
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

// Largest files read, whatever their kind: a pipe or a device is read up to
// its format's bound and refused past it, a regular file larger than the
// bound before anything is read. A PGM holds a byte a pixel; its header
// (comments included) and any bytes after the raster get a mebibyte.
constexpr std::size_t kMaxPgmBytes = kMaxPixels + (std::size_t{1} << 20);
// A PNG within the pixel bound is largest stored without compression at 8
// bytes a pixel (16-bit RGBA). The rows' filter bytes (one per row and pass,
// at most a million rows), deflate's stored blocks (5 bytes in 64 KiB) and
// the chunks' framing (12 bytes per IDAT chunk of libpng's 8 KiB) add less
// than 8 MiB to that; another 8 MiB leaves room for text, colour profile and
// other chunks (libpng holds none of more than 8,000,000 bytes). A PNG padded
// past that (IDAT chunks of a few bytes, empty deflate blocks) is legal but
// no encoder writes one.
constexpr std::size_t kMaxPngBytes = kMaxPixels * 8 + (std::size_t{16} << 20);

// Reads a binary PGM (P5, maxval 1 to 255, '#' comments in the header) or a
// PNG file. PGM samples are scaled to 0..255; PNG images of any colour type
// and bit depth come out as 8-bit grey, transparency composed over white.
// False with a message in `error` for anything else: the system's reason
// for a file that cannot be opened ("Is a directory" among them), a file
// whose first bytes are neither format (refused before more is read) or one
// larger than its format's bound.
bool loadGreyPicture(const std::string& path, GreyPicture& picture, std::string& error);

// The same for bytes already in memory (PGM or PNG).
bool decodeGreyPicture(const std::string& bytes, GreyPicture& picture, std::string& error);

}  // namespace bcode_scan
