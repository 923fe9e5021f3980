// The engine's nets on the models the test-model script writes, on both back
// ends, against the script's own float64 forward.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "barcode/engine/vision/OvrinNet.h"
#include "nn/layers/core/Mat.h"
#include "support/testing/RunProcess.h"
#include "support/testing/TempDir.h"

namespace {

const std::string Script = std::string(OVRIN_TEST_MODELS_SCRIPT);

void WriteFloats(const std::string& path, const std::vector<float>& values) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(values.data()), static_cast<std::streamsize>(values.size() * 4));
}

std::vector<float> ReadFloats(const std::string& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    const auto size = static_cast<size_t>(in.tellg());
    std::vector<float> values(size / 4);
    in.seekg(0);
    in.read(reinterpret_cast<char*>(values.data()), static_cast<std::streamsize>(values.size() * 4));
    return values;
}

class OvrinNetModelsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir = new vantel::testing::TempDir("ovrin-models-");
        const vantel::testing::ProcessResult run =
            vantel::testing::runProcess({"/usr/bin/python3", Script, dir->path()});
        ASSERT_EQ(run.status, 0) << run.describe();
    }
    static void TearDownTestSuite() {
        delete dir;
        dir = nullptr;
    }

    // The numpy model's doubling of a grey picture scaled to 0..1.
    static std::vector<float> ReferenceSR(const std::vector<float>& picture, int width, int height) {
        WriteFloats(dir->file("sr_in.f32"), picture);
        const vantel::testing::ProcessResult run = vantel::testing::runProcess(
            {"/usr/bin/python3", Script, "--sr", dir->file("sr_in.f32"), std::to_string(width),
             std::to_string(height), dir->file("sr_out.f32")});
        EXPECT_EQ(run.status, 0) << run.describe();
        return ReadFloats(dir->file("sr_out.f32"));
    }

    static vantel::testing::TempDir* dir;
};

vantel::testing::TempDir* OvrinNetModelsTest::dir = nullptr;

// A picture with edges, flat parts and both extremes, of odd sizes so rows
// and columns cannot be swapped unnoticed.
std::vector<uint8_t> TestPicture(int width, int height) {
    std::vector<uint8_t> gray(static_cast<size_t>(width) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            gray[static_cast<size_t>(y) * width + x] =
                static_cast<uint8_t>(((x / 2 + y) % 3 == 0) ? 255 : (x * 37 + y * 91) % 200);
    gray[0] = 0;
    return gray;
}

TEST_F(OvrinNetModelsTest, SuperResolutionOnBothBackendsMatchesTheNumpyModel) {
    const int width = 9, height = 7;
    const std::vector<uint8_t> gray = TestPicture(width, height);
    std::vector<float> picture(gray.size());
    for (size_t i = 0; i < gray.size(); ++i) picture[i] = gray[i] / 255.0f;
    const std::vector<float> reference = ReferenceSR(picture, width, height);
    const int w2 = 2 * width, h2 = 2 * height;
    ASSERT_EQ(reference.size(), static_cast<size_t>(w2) * h2);

    // Drav: the grey picture in three channels, each doubled alike.
    OvrinNet drav;
    ASSERT_EQ(drav.Init(OvrinNet::BackendDrav, dir->file("res1.bin"), ""), 0);
    ASSERT_EQ(drav.PreProcessSR(gray.data(), width, height), 0);
    const float* data = nullptr;
    int outHeight = 0, outWidth = 0, channels = 0;
    ASSERT_EQ(drav.ForwardDravSR(data, outHeight, outWidth, channels), 0);
    ASSERT_EQ(outHeight, h2);
    ASSERT_EQ(outWidth, w2);
    ASSERT_EQ(channels, 3);
    for (size_t i = 0; i < reference.size(); ++i)
        for (int c = 0; c < 3; ++c) ASSERT_NEAR(data[i * 3 + c], reference[i], 1e-5) << i << " channel " << c;
    std::vector<uint8_t> doubled(reference.size());
    ASSERT_EQ(drav.PostProcessSR(data, outHeight, outWidth, doubled.data()), 0);
    for (size_t i = 0; i < reference.size(); ++i)
        EXPECT_NEAR(doubled[i] / 255.0, std::clamp(reference[i], 0.0f, 1.0f), 1.0 / 255) << i;

    // Vorn: one channel, "data" in and "fc" out.
    OvrinNet vorn;
    ASSERT_EQ(vorn.Init(OvrinNet::BackendVorn, dir->file("vorn/res1.bin"), dir->file("vorn/res1.param")), 0);
    vorn::Mat in(width, height, 1, sizeof(float), nullptr);
    std::copy(picture.begin(), picture.end(), reinterpret_cast<float*>(in.channel_data(0)));
    vorn::Mat out;
    ASSERT_EQ(vorn.ForwardVorn(in, out, "data", "fc", 1), 0);
    ASSERT_EQ(out.w, w2);
    ASSERT_EQ(out.h, h2);
    ASSERT_EQ(out.c, 1);
    const float* fc = reinterpret_cast<const float*>(out.channel_data(0));
    for (size_t i = 0; i < reference.size(); ++i) {
        EXPECT_NEAR(fc[i], reference[i], 1.0 / 255) << i;
        EXPECT_NEAR(fc[i], data[i * 3], 1e-5) << "the back ends differ at " << i;
    }
}

}  // namespace
