/*
 * Obtains reference values for net tests by running a Python script and exchanging raw binary
 * files with it. A picture is scaled by unitPicture, written by writeFloats, processed by the
 * script and loaded again by readFloats. The public reference functions differ only in the net
 * name they hand to the shared helper.
 */
#include "barcode/engine/testing/NetReference.h"

#include <gtest/gtest.h>

#include <fstream>

#include "support/testing/RunProcess.h"

namespace ovrin::testing {
namespace {

// Runs one of the script's forwards ("sr", "det") on the picture, through
// the files "<net>_in.f32" and "<net>_out.f32" in `scratch`.
std::vector<float> reference(const std::string& net, const std::string& scratch, const std::vector<float>& picture,
                             int width, int height) {
    // The net name is in both file names, so the two nets can share a scratch folder; a second run
    // of the same net overwrites the first one's files.
    const std::string in = scratch + "/" + net + "_in.f32";
    const std::string out = scratch + "/" + net + "_out.f32";
    writeFloats(in, picture);
    const vantel::testing::ProcessResult run =
        vantel::testing::runProcess({"/usr/bin/python3", OVRIN_TEST_MODELS_SCRIPT, "--" + net, in,
                                     std::to_string(width), std::to_string(height), out});
    // A failed run is recorded without stopping here, so the read below still happens and gives an
    // empty list if no output was written.
    EXPECT_EQ(run.status, 0) << run.describe();
    return readFloats(out);
}

}  // namespace

std::vector<float> unitPicture(const std::vector<uint8_t>& gray) {
    std::vector<float> picture(gray.size());
    // Maps 0 to 0.0, 51 to 0.2 and 255 to 1.0.
    for (size_t i = 0; i < gray.size(); ++i) picture[i] = gray[i] / 255.0f;
    return picture;
}

std::vector<float> referenceDoubling(const std::string& scratch, const std::vector<float>& picture, int width,
                                     int height) {
    return reference("sr", scratch, picture, width, height);
}

std::vector<float> referenceDetections(const std::string& scratch, const std::vector<float>& picture, int width,
                                       int height) {
    return reference("det", scratch, picture, width, height);
}

std::vector<uint8_t> symbolPage(const std::string& path) {
    const vantel::testing::ProcessResult run =
        vantel::testing::runProcess({"/usr/bin/python3", OVRIN_TEST_MODELS_SCRIPT, "--page", path});
    EXPECT_EQ(run.status, 0) << run.describe();
    std::ifstream in(path, std::ios::binary);
    // The page has no header: 240 * 180 = 43200 bytes, one per pixel. A shorter file leaves zeros
    // at the end of the buffer and fails the count check below.
    std::vector<uint8_t> gray(static_cast<size_t>(SymbolPageWidth) * SymbolPageHeight);
    in.read(reinterpret_cast<char*>(gray.data()), static_cast<std::streamsize>(gray.size()));
    EXPECT_EQ(in.gcount(), static_cast<std::streamsize>(gray.size()));
    return gray;
}

void writeFloats(const std::string& path, const std::vector<float>& values) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(values.data()), static_cast<std::streamsize>(values.size() * 4));
}

std::vector<float> readFloats(const std::string& path) {
    // Opened at the end so that tellg gives the file size; the seek back to the start must come
    // before the read.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return {};
    const auto size = static_cast<size_t>(in.tellg());
    // Rounds down to whole floats: 10 bytes give 2 values and the last 2 bytes are ignored.
    std::vector<float> values(size / 4);
    in.seekg(0);
    in.read(reinterpret_cast<char*>(values.data()), static_cast<std::streamsize>(values.size() * 4));
    return values;
}

}  // namespace ovrin::testing
