#include "barcode/testing/PngGrey.h"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <vector>

#include "platform/imaging/ImageCodecs.h"

namespace bcode {
namespace testing {

namespace {

constexpr unsigned char kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
// The header chunk comes first: its bit depth sits after the signature, the
// chunk's length and type, the width and the height.
constexpr size_t kBitDepthOffset = 24;
constexpr unsigned kMostBitsTaken = 8;

}  // namespace

std::optional<GreyRaster> readPngGreyAsPillow(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return std::nullopt;
    const std::vector<unsigned char> bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    if (bytes.size() <= kBitDepthOffset ||
        !std::equal(std::begin(kPngSignature), std::end(kPngSignature), bytes.begin()) ||
        bytes[kBitDepthOffset] > kMostBitsTaken)
        return std::nullopt;
    // The decoder keeps each pixel's own colour beside its alpha (a palette
    // entry's colour, grey widened to 8 bits), which is what Pillow weighs:
    // it drops alpha and transparency unblended.
    platform::imaging::RgbaImage rgba;
    std::string error;
    if (!platform::imaging::decodePng(bytes.data(), bytes.size(), rgba, error)) return std::nullopt;
    GreyRaster grey;
    grey.width = rgba.width;
    grey.height = rgba.height;
    grey.pixels.resize(static_cast<size_t>(rgba.width) * rgba.height);
    for (size_t i = 0; i < grey.pixels.size(); ++i) {
        const uint8_t* px = &rgba.rgba[4 * i];
        grey.pixels[i] = static_cast<uint8_t>((px[0] * 19595u + px[1] * 38470u + px[2] * 7471u + 0x8000u) >> 16);
    }
    return grey;
}

}  // namespace testing
}  // namespace bcode
