#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ovrin::testing {

// The test-model script's own float64 forwards of its nets, the reference the
// engine's nets are held to. Each runs the script with its files in
// `scratch` and fails the running test when the script fails.

// A grey picture scaled to 0..1, as the reference takes it.
std::vector<float> unitPicture(const std::vector<uint8_t>& gray);

// The super-resolution net's doubling of a width x height picture: 2 width x
// 2 height values.
std::vector<float> referenceDoubling(const std::string& scratch, const std::vector<float>& picture, int width,
                                     int height);

// The detector's rows (label, score, xmin, ymin, xmax, ymax; the box in
// fractions of the picture) for a width x height picture.
std::vector<float> referenceDetections(const std::string& scratch, const std::vector<float>& picture, int width,
                                       int height);

// The script's page: a QR Code (42 px from (24, 30)) and a Data Matrix
// symbol (from (150, 80)) from the reference encoders on white, written to
// `path` and read back.
inline constexpr int SymbolPageWidth = 240;
inline constexpr int SymbolPageHeight = 180;
std::vector<uint8_t> symbolPage(const std::string& path);

// Little-endian float files, as the script reads and writes them; a file
// that cannot be read gives no values.
void writeFloats(const std::string& path, const std::vector<float>& values);
std::vector<float> readFloats(const std::string& path);

}  // namespace ovrin::testing
