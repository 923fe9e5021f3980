// Mat::subtract_mean_and_scale, the normalisation step of the barcode
// engine's input: an ImageMagick gradient, made a three-channel float
// tensor by the pixel bridge, normalised at every CPU level and compared
// bit for bit with numpy's float32 replay
// (tests/mean_and_scale_reference.py). Then the one-off run's own rules: in
// place, nothing without arguments, a refused tensor left as it was.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "nn/layers/core/CpuFeatures.h"
#include "nn/layers/core/Mat.h"
#include "nn/layers/core/PixelFormat.h"
#include "nn/layers/testing/DiagnosticCapture.h"
#include "nn/layers/testing/ForceCpuLevel.h"
#include "support/testing/FileBytes.h"
#include "support/testing/RunProcess.h"
#include "support/testing/TempDir.h"

namespace vorn {
namespace {

using vantel::testing::ProcessResult;
using vantel::testing::runProcess;

std::string read_all(const std::string& path) { return vantel::testing::readFileBytes(path); }

// The grey values of a binary 8-bit PGM without comments.
std::vector<unsigned char> read_pgm(const std::string& path, int& w, int& h) {
  const std::string data = read_all(path);
  std::istringstream header(data);
  std::string magic;
  int maxval = 0;
  header >> magic >> w >> h >> maxval;
  if (magic != "P5" || maxval != 255 || w <= 0 || h <= 0) return {};
  const size_t start = static_cast<size_t>(header.tellg()) + 1;
  if (data.size() < start + static_cast<size_t>(w) * h) return {};
  return std::vector<unsigned char>(data.begin() + start, data.begin() + start + static_cast<size_t>(w) * h);
}

// The three planes of a c x h x w float tensor, one after the other.
std::string planes_of(const Mat& m) {
  std::string bytes;
  const size_t plane = static_cast<size_t>(m.w) * m.h * 4;
  for (int q = 0; q < m.c; ++q) bytes.append(reinterpret_cast<const char*>(m.channel_data(q)), plane);
  return bytes;
}

class MeanAndScaleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const ProcessResult made =
        runProcess({"convert", "-size", "64x48", "gradient:black-white", "-depth", "8", dir_.file("gray.pgm")});
    ASSERT_EQ(made.status, 0) << made.describe();
    grey_ = read_pgm(dir_.file("gray.pgm"), w_, h_);
    ASSERT_EQ(grey_.size(), 64u * 48u);
    const ProcessResult reference =
        runProcess({"/usr/bin/python3", std::string(VORN_PERCHANNEL_TEST_SCRIPTS) + "/mean_and_scale_reference.py",
                    dir_.file("gray.pgm"), dir_.path()});
    ASSERT_EQ(reference.status, 0) << reference.describe();
  }

  // The picture as the pixel bridge gives it: grey to RGB, c = 3.
  Mat image() const {
    return Mat::from_pixel_image(grey_.data(), PixelFormat::Gray | (PixelFormat::Rgb << 16), w_, h_);
  }

  std::string expected(const char* name) const { return read_all(dir_.file(std::string(name) + ".f32")); }

  vantel::testing::TempDir dir_{"vorn-mean-scale-"};
  std::vector<unsigned char> grey_;
  int w_ = 0, h_ = 0;
};

TEST_F(MeanAndScaleTest, NormalisesTheImageAsNumpyDoesAtEveryLevel) {
  // float32 of the double quotients, as numpy's np.float32(1/255) is.
  const float by255 = static_cast<float>(1.0 / 255);
  const float zero_mean[] = {0, 0, 0};
  const float norm255[] = {by255, by255, by255};
  const float mean[] = {127.5f, 100.25f, 30.f};
  const float norm[] = {static_cast<float>(1 / 127.5), static_cast<float>(1.0 / 64), by255};
  for (CpuLevel level : {CpuLevel::base, CpuLevel::sse2, CpuLevel::avx, CpuLevel::avx2}) {
    test::ScopedCpuLevel forced(level);
    if (!forced.accepted()) continue;
    SCOPED_TRACE(test::cpu_level_name(level));
    test::DiagnosticCapture messages;

    Mat scaled = image();
    ASSERT_EQ(scaled.c, 3);
    scaled.subtract_mean_and_scale(zero_mean, norm255);
    EXPECT_TRUE(planes_of(scaled) == expected("scaled")) << "mean 0, norm 1/255";

    Mat norm_only = image();
    norm_only.subtract_mean_and_scale(nullptr, norm255);
    EXPECT_TRUE(planes_of(norm_only) == expected("scaled")) << "norm 1/255 alone";

    Mat mean_only = image();
    mean_only.subtract_mean_and_scale(mean, nullptr);
    EXPECT_TRUE(planes_of(mean_only) == expected("mean_only")) << "mean alone";

    // Every channel (3072 values) is whole groups of 8: the AVX2 level fuses
    // them all.
    Mat both = image();
    both.subtract_mean_and_scale(mean, norm);
    EXPECT_TRUE(planes_of(both) == expected(level == CpuLevel::avx2 ? "both_fused" : "both")) << "both";
    EXPECT_EQ(messages.take_text(), "");
  }
}

TEST_F(MeanAndScaleTest, ChangesTheSharedStorageAndNothingElse) {
  const float mean[] = {1, 2, 3};
  const float norm[] = {0.5f, 0.25f, 2};
  Mat tensor = image();
  const Mat sharer = tensor;
  const std::string before = planes_of(tensor);
  tensor.subtract_mean_and_scale(nullptr, nullptr);
  EXPECT_TRUE(planes_of(tensor) == before) << "no arguments, no change";
  tensor.subtract_mean_and_scale(mean, norm);
  EXPECT_EQ(tensor.data, sharer.data);
  EXPECT_FALSE(planes_of(sharer) == before);
  const float* first = reinterpret_cast<const float*>(sharer.channel_data(2));
  EXPECT_EQ(first[0], (grey_[0] - 3.f) * 2.f);

  // A tensor the layer refuses stays as it was: four dimensions for Scale,
  // a packed tensor (whose outer extent is c times the pack).
  test::DiagnosticCapture messages;
  Mat four_d;
  four_d.create(4, 2, 2, 3, 4u, nullptr);
  std::memset(four_d.data, 0x3f, static_cast<size_t>(four_d.c) * four_d.channel_step * 4);
  const std::string four_before(static_cast<const char*>(four_d.data), four_d.c * four_d.channel_step * 4);
  four_d.subtract_mean_and_scale(mean, norm);
  EXPECT_EQ(std::string(static_cast<const char*>(four_d.data), four_d.c * four_d.channel_step * 4), four_before);
  EXPECT_EQ(messages.take_text(), "Scale takes 1- to 3-dimensional blobs, not 4-dimensional ones\n");

  Mat packed;
  packed.create(2, 2, 3, 16u, 4, nullptr);
  std::memset(packed.data, 0x3f, static_cast<size_t>(packed.c) * packed.channel_step * 16);
  packed.subtract_mean_and_scale(nullptr, norm);
  EXPECT_EQ(static_cast<const unsigned char*>(packed.data)[5], 0x3f);
  EXPECT_EQ(messages.take_text(), "Scale has 3 factors for a channel extent of 12\n");
}

}  // namespace
}  // namespace vorn
