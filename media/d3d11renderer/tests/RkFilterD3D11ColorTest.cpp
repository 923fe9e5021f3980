// The colour filter against numpy computing the same formulas (the colour
// matrix from saturation and hue, brightness, contrast and the quantisation
// to 1/255 steps) on the same picture: within one level per channel, also
// after the device was lost and reset.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "media/core/renderer/video/backend/IRkVideoLayer.h"
#include "media/core/testing/RkRendererTestUtil.h"
#include "media/core/utils/RkMediaEnums.h"
#include "media/d3d11renderer/RkConvertD3D11RGB32.h"
#include "media/d3d11renderer/RkFilterD3D11Color.h"
#include "media/d3d11renderer/testing/RkD3D11TestFrames.h"
#include "media/d3d11renderer/testing/RkD3D11TestWindow.h"
#include "support/testing/FileBytes.h"
#include "support/testing/RunProcess.h"
#include "support/testing/TempDir.h"

using namespace platform::d3d11;

namespace {

struct FilterParams {
  const char* name;
  int brightness, contrast, saturation, hue;
};

class RkFilterD3D11ColorTest : public ::testing::Test {
 protected:
  static constexpr int kWidth = 96, kHeight = 64;

  void SetUp() override {
    // A test picture with an alpha ramp, so the alpha row is seen too.
    picture_ = rendertest::lavfiFrame("testsrc2=size=96x64", "bgra");
    for (size_t i = 3; i < picture_.size(); i += 4) picture_[i] = char(255 - (i / 4) % kWidth * 2);
  }

  // The picture as the filter's input texture.
  std::unique_ptr<RkTextureD3D11> input(RkD3D11TestWindow& window) {
    RkConvertD3D11RGB32 upload(window.device());
    auto texture = window.target(kWidth, kHeight);
    RkTestFrame frame = rkTestFrameFromRaw(RK_PIX_FMT_BGRA, kWidth, kHeight, picture_);
    EXPECT_TRUE(upload.Convert(frame.get(), texture.get()));
    return texture;
  }

  std::string reference(const FilterParams& p) {
    const std::string in = dir_.file("in.bgra"), out = dir_.file("out.bgra");
    std::ofstream(in, std::ios::binary).write(picture_.data(), std::streamsize(picture_.size()));
    const char* testing = std::getenv("VANTEL_RKDX11_TESTING_DIR");
    EXPECT_NE(testing, nullptr);
    const auto run = vantel::testing::runProcess(
        {"/usr/bin/python3", std::string(testing ? testing : ".") + "/d3d11_reference.py", "colour-filter", in, out,
         std::to_string(kWidth), std::to_string(kHeight), std::to_string(p.brightness), std::to_string(p.contrast),
         std::to_string(p.saturation), std::to_string(p.hue)});
    EXPECT_EQ(run.status, 0) << run.describe();
    return vantel::testing::readFileBytes(out);
  }

  static void setParams(RkFilterD3D11Color& filter, const FilterParams& p) {
    EXPECT_TRUE(filter.SetParam(kRkColorFilterBrightness, p.brightness));
    EXPECT_TRUE(filter.SetParam(kRkColorFilterContrast, p.contrast));
    EXPECT_TRUE(filter.SetParam(kRkColorFilterSaturation, p.saturation));
    EXPECT_TRUE(filter.SetParam(kRkColorFilterColorShift, p.hue));
  }

  // Largest difference over all four channels.
  static int worst(const std::vector<uint8_t>& shown, const std::string& expected) {
    if (shown.size() != expected.size()) return 256;
    int w = 0;
    for (size_t i = 0; i < shown.size(); ++i) w = std::max(w, std::abs(int(shown[i]) - int(uint8_t(expected[i]))));
    return w;
  }

  vantel::testing::TempDir dir_;
  std::string picture_;
};

const FilterParams kCases[] = {
    {"all zero", 0, 0, 0, 0},           {"brightness 100", 100, 0, 0, 0}, {"contrast -100", 0, -100, 0, 0},
    {"saturation -100", 0, 0, -100, 0}, {"hue 50", 0, 0, 0, 50},          {"hue -70 with the rest", -40, 30, 50, -70},
};

TEST_F(RkFilterD3D11ColorTest, EachSettingMatchesNumpyWithinOneLevel) {
  RkD3D11TestWindow window(64, 64);
  auto in = input(window);
  RkFilterD3D11Color filter(window.device());
  EXPECT_EQ(filter.GetOutputTexture(), nullptr);
  for (const FilterParams& p : kCases) {
    setParams(filter, p);
    ASSERT_TRUE(filter.Apply(in.get())) << p.name;
    ASSERT_NE(filter.GetOutputTexture(), nullptr);
    EXPECT_EQ(filter.GetOutputTexture()->desc().format, DXGI_FORMAT_B8G8R8A8_UNORM);
    const auto shown = window.readBack(filter.GetOutputTexture()->texture());
    EXPECT_LE(worst(shown, reference(p)), 1) << p.name;
  }
  // Contrast -100 leaves mid grey whatever the picture.
  setParams(filter, kCases[2]);
  ASSERT_TRUE(filter.Apply(in.get()));
  const auto grey = window.readBack(filter.GetOutputTexture()->texture());
  for (size_t i = 0; i < grey.size(); i += 4) ASSERT_EQ(grey[i], 128) << i;
}

// A fifth parameter does not exist: refused, nothing changes.
TEST_F(RkFilterD3D11ColorTest, UnknownParameterIsRefused) {
  RkD3D11TestWindow window(64, 64);
  RkFilterD3D11Color filter(window.device());
  setParams(filter, kCases[4]);
  const ColourFilterProgramConstants before = filter.Constants();
  EXPECT_FALSE(filter.SetParam(4, 77));
  EXPECT_FALSE(filter.SetParam(-1, 77));
  const ColourFilterProgramConstants after = filter.Constants();
  EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);
  auto in = input(window);
  ASSERT_TRUE(filter.Apply(in.get()));
  EXPECT_LE(worst(window.readBack(filter.GetOutputTexture()->texture()), reference(kCases[4])), 1);
}

// The device goes away and comes back: without a device nothing is drawn;
// after the reset the filter rebuilds itself with the settings it had.
TEST_F(RkFilterD3D11ColorTest, SettingsSurviveALostAndResetDevice) {
  RkD3D11TestWindow window(64, 64);
  RkFilterD3D11Color filter(window.device());
  const FilterParams& p = kCases[5];
  setParams(filter, p);
  {
    auto in = input(window);
    ASSERT_TRUE(filter.Apply(in.get()));
    filter.DeviceLost();
    EXPECT_EQ(filter.GetOutputTexture(), nullptr);
    EXPECT_FALSE(filter.Apply(in.get()));
  }
  ASSERT_TRUE(window.device()->ResetDevice());
  filter.DeviceReset();
  auto in = input(window);
  ASSERT_TRUE(filter.Apply(in.get()));
  EXPECT_LE(worst(window.readBack(filter.GetOutputTexture()->texture()), reference(p)), 1);
}

}  // namespace
