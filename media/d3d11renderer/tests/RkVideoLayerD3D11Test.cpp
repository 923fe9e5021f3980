// The video layer on the library's presenter: which frame it converts and
// keeps, hiding, filters, a device loss, blending against numpy's
// source-over, and the HDR10 shaders against numpy's ST 2084.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "media/core/testing/RkRendererTestUtil.h"
#include "media/core/utils/RkMediaEnums.h"
#include "media/d3d11renderer/testing/RkD3D11LayerScene.h"
#include "media/d3d11renderer/testing/RkRendererLogCapture.h"
#include "platform/d3d11/StandIn.h"

using namespace platform::d3d11;
using rendertest::lavfiFrame;

namespace {

int holders(const RkFrame* frame) { return frame->ownership->refCount->count; }

RkTestFrame flatFrame(int w, int h, uint8_t b, uint8_t g, uint8_t r, uint8_t a = 255) {
  return rkTestFrameFromRaw(RK_PIX_FMT_BGRA, w, h, rkFlatBgra(w * h, b, g, r, a));
}

uint32_t argb(uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255) {
  return uint32_t(a) << 24 | uint32_t(r) << 16 | uint32_t(g) << 8 | b;
}

int channel(uint32_t word, int c) { return int(word >> (10 * c) & 0x3FF); }

// Only the newest frame is kept: of two frames handed over before a paint the
// first is let go unconverted and the second is converted once and then let
// go; a null frame is refused and the last picture stays.
TEST(RkVideoLayerD3D11Test, KeepsTheNewestFrameAndItsPictureAfterANullFrame) {
  RkD3D11LayerScene scene(16, 8);
  IRkVideoLayerD3D11* layer = scene.layer(0);
  const RkTestFrame red = flatFrame(16, 8, 0, 0, 255), blue = flatFrame(16, 8, 255, 0, 0);
  RkSharedTestFrame first = rkTestSharedFrame(red), second = rkTestSharedFrame(blue);
  ASSERT_TRUE(layer->UpdateData(first.get()));
  EXPECT_EQ(holders(first.get()), 2);
  ASSERT_TRUE(layer->UpdateData(second.get()));
  EXPECT_EQ(holders(first.get()), 1) << "replaced before a paint: released unconverted";
  EXPECT_EQ(holders(second.get()), 2);
  EXPECT_FALSE(layer->HasContent());
  ASSERT_TRUE(scene.render().Paint());
  EXPECT_EQ(holders(second.get()), 1) << "converted once, then released";
  EXPECT_TRUE(layer->HasContent());
  EXPECT_EQ(scene.surface().at(3, 3), argb(0, 0, 255));

  RkRendererLogCapture log;
  EXPECT_FALSE(layer->UpdateData(nullptr));
  EXPECT_TRUE(log.contains("UpdateData failed"));
  ASSERT_TRUE(scene.render().Paint());
  EXPECT_EQ(scene.surface().at(15, 7), argb(0, 0, 255));
}

// A hidden layer still converts its frame but draws nothing; shown again it
// draws that picture without a new frame. A layer without a frame answers
// false to Prepare and Paint.
TEST(RkVideoLayerD3D11Test, HiddenLayerConvertsButDrawsNothing) {
  RkD3D11LayerScene scene(16, 8);
  IRkVideoLayerD3D11* layer = scene.layer(0);
  RkRendererLogCapture log;
  EXPECT_FALSE(layer->Prepare());
  EXPECT_TRUE(log.contains("Prepare failed, the texture_ is nullptr"));
  EXPECT_FALSE(layer->Paint(false));
  EXPECT_TRUE(log.contains("Paint failed, nullptr == texture_"));

  layer->Hide();
  const RkTestFrame greenPicture = flatFrame(16, 8, 0, 255, 0);
  RkSharedTestFrame green = rkTestSharedFrame(greenPicture);
  ASSERT_TRUE(layer->UpdateData(green.get()));
  ASSERT_TRUE(scene.render().Paint());
  EXPECT_EQ(holders(green.get()), 1) << "converted while hidden";
  EXPECT_TRUE(layer->HasContent());
  EXPECT_TRUE(layer->Paint(false));
  EXPECT_EQ(scene.surface().at(8, 4), 0u);
  layer->Show();
  ASSERT_TRUE(scene.render().Paint());
  EXPECT_EQ(scene.surface().at(8, 4), argb(0, 255, 0));
}

// One colour filter a layer: a second is refused and the first stays (its
// parameter still set), other types are refused.
TEST(RkVideoLayerD3D11Test, OneColourFilterAndNoOtherType) {
  RkD3D11LayerScene scene(16, 8);
  IRkVideoLayerD3D11* layer = scene.layer(0);
  RkRendererLogCapture log;
  EXPECT_FALSE(layer->SetFilterParam(kRkVideoFilterColor, kRkColorFilterBrightness, 50));
  EXPECT_TRUE(layer->AddFilter(kRkVideoFilterColor));
  EXPECT_TRUE(layer->SetFilterParam(kRkVideoFilterColor, kRkColorFilterBrightness, 100));
  EXPECT_FALSE(layer->AddFilter(kRkVideoFilterColor));
  EXPECT_TRUE(log.contains("Create Filter failed, the type(0) is existing"));
  for (int type : {1, 5, 6, -1}) {
    log.clear();
    EXPECT_FALSE(layer->AddFilter(type)) << type;
    EXPECT_TRUE(log.contains("new filter failed, type : ")) << type;
    EXPECT_FALSE(layer->SetFilterParam(type, 0, 1)) << type;
    layer->RemoveFilter(type);
  }
  // Brightness 100 lifts black by floor(128) / 255 (then contrast 0 keeps it).
  ASSERT_TRUE(scene.show(0, flatFrame(16, 8, 0, 0, 0)));
  ASSERT_TRUE(scene.render().Paint());
  const uint32_t lifted = scene.surface().at(8, 4);
  EXPECT_NEAR(int(lifted & 0xFF), 128, 1);
  layer->RemoveFilter(kRkVideoFilterColor);
  ASSERT_TRUE(scene.render().Paint());
  EXPECT_EQ(scene.surface().at(8, 4), argb(0, 0, 0));
}

// After the device is lost and reset the layer draws nothing until a new
// frame arrives; its settings (here the display rectangle) survive.
TEST(RkVideoLayerD3D11Test, NothingAfterADeviceLossUntilANewFrame) {
  RkD3D11LayerScene scene(16, 8);
  IRkVideoLayerD3D11* layer = scene.layer(0);
  const int32_t rect[4] = {4, 2, 12, 6};
  layer->SetDisplayRect(rect);
  ASSERT_TRUE(scene.show(0, flatFrame(8, 4, 0, 0, 255)));
  ASSERT_TRUE(scene.render().Paint());
  EXPECT_EQ(scene.surface().at(4, 2), argb(255, 0, 0));
  removeDevice(scene.window().d3d());
  RkRendererLogCapture log;
  EXPECT_TRUE(scene.render().Paint());  // the loss is noticed at Present and the device reset
  EXPECT_TRUE(log.contains("DeviceLost"));
  EXPECT_TRUE(log.contains("DeviceReset"));
  log.clear();
  EXPECT_TRUE(scene.render().Paint());
  EXPECT_TRUE(log.contains("Paint failed, nullptr == texture_"));
  EXPECT_EQ(scene.surface().at(4, 2), 0u);
  ASSERT_TRUE(scene.show(0, flatFrame(8, 4, 0, 255, 0)));
  ASSERT_TRUE(scene.render().Paint());
  const auto shown = scene.surface();
  EXPECT_EQ(shown.at(4, 2), argb(0, 255, 0));
  EXPECT_EQ(shown.at(11, 5), argb(0, 255, 0));
  EXPECT_EQ(shown.at(3, 2), 0u);
  EXPECT_EQ(shown.at(12, 5), 0u);
}

// A half-transparent picture on a blending layer over a test picture equals
// numpy's source-over within 1; without blending it replaces what is under it.
TEST(RkVideoLayerD3D11Test, BlendedLayerIsSourceOverOfNumpy) {
  const int w = 64, h = 48;
  RkD3D11LayerScene scene(w, h);
  const std::string bottom = lavfiFrame("testsrc2=size=64x48", "bgra");
  std::string top = lavfiFrame("rgbtestsrc=size=64x48", "bgra");
  for (size_t i = 0; i < top.size() / 4; ++i) top[i * 4 + 3] = char(i % 2 ? 128 : 77);
  ASSERT_TRUE(scene.show(0, rkTestFrameFromRaw(RK_PIX_FMT_BGRA, w, h, bottom)));
  scene.layer(1)->SetBlend(true);
  ASSERT_TRUE(scene.show(1, rkTestFrameFromRaw(RK_PIX_FMT_BGRA, w, h, top)));
  ASSERT_TRUE(scene.render().Paint());
  const auto shown = scene.surface();
  const std::string reference =
      rkD3D11Reference("source-over", {top, bottom}, {"IN0", "IN1", "OUT", std::to_string(w * h)});
  ASSERT_EQ(reference.size(), shown.pixels.size());
  int worst = 0;
  for (size_t i = 0; i < reference.size(); ++i)
    worst = std::max(worst, std::abs(int(uint8_t(reference[i])) - shown.pixels[i]));
  EXPECT_LE(worst, 1);
  std::printf("blended layer against numpy's source-over: largest difference %d\n", worst);

  scene.layer(1)->SetBlend(false);
  ASSERT_TRUE(scene.render().Paint());
  EXPECT_EQ(0, std::memcmp(scene.surface().pixels.data(), top.data(), top.size()));
}

// HDR10 content through the three shaders, each against numpy: a P010
// picture on an SDR swap chain (colour space 12 refused) goes through
// PQ-to-SDR; on an HDR10 swap chain it is copied, and a BGRA picture on layer
// 1 over it goes through SDR-to-PQ.
class RkVideoLayerD3D11HdrTest : public ::testing::Test {
 protected:
  static constexpr int kW = 32, kH = 16;

  // Flat P010 pictures (by ffmpeg) as a decoder's hardware frame.
  RkTestFrame hdrFrame(RkD3D11LayerScene& scene, const std::string& colour, std::string* words) {
    const std::string p010 = lavfiFrame("color=c=" + colour + ":size=32x16", "p010le");
    ID3D11Texture2D* array = scene.window().yuvArray(DXGI_FORMAT_P010, kW, kH, 2, 1, p010);
    EXPECT_NE(array, nullptr);
    *words = rkD3D11Reference("p010-bt2020", {p010}, {"IN0", "OUT", std::to_string(kW), std::to_string(kH)});
    RkTestFrame t = rkTestHardwareFrame(array, 1, kW, kH, 9);
    // The decoder hands its video device along in the frame; that is no metadata.
    t.frame.videoDevice = scene.window().device();
    return t;
  }
};

TEST_F(RkVideoLayerD3D11HdrTest, PqToSdrOnAnSdrSwapChainMatchesNumpy) {
  int worst = 0;
  for (const char* colour : {"0x202020", "0x404040", "0x604020", "0x2060A0", "0x803010", "black", "white"}) {
    RkD3D11LayerScene scene(kW, kH);
    std::string words;
    ASSERT_TRUE(scene.show(0, hdrFrame(scene, colour, &words)));
    ASSERT_TRUE(scene.render().Paint());
    EXPECT_TRUE(scene.layer(0)->IsHdr());
    EXPECT_EQ(presentRecord(scene.window().window())->format, DXGI_FORMAT_B8G8R8A8_UNORM) << colour;
    const std::string reference = rkD3D11Reference("pq-to-sdr", {words}, {"IN0", "OUT", std::to_string(kW * kH)});
    const auto shown = scene.surface();
    ASSERT_EQ(reference.size(), shown.pixels.size());
    for (size_t i = 0; i < reference.size(); ++i)
      worst = std::max(worst, std::abs(int(uint8_t(reference[i])) - shown.pixels[i]));
    std::printf("PQ to SDR, %s: BGRA %u,%u,%u\n", colour, shown.pixels[0], shown.pixels[1], shown.pixels[2]);
  }
  EXPECT_LE(worst, 1);
  std::printf("PQ to SDR against numpy (ST 2084 exact constants): largest difference %d of 255\n", worst);
}

TEST_F(RkVideoLayerD3D11HdrTest, CopyAndSdrToPqOnAnHdrSwapChainMatchNumpy) {
  MachineConfig machine;
  machine.adapters[0].outputs[0].colorSpace = DXGI_COLOR_SPACE_RGB_FULL_G2084_NONE_P2020;
  setMachine(machine);
  RkD3D11LayerScene scene(kW, kH);
  std::string words;
  ASSERT_TRUE(scene.show(0, hdrFrame(scene, "0x6080A0", &words)));
  const std::string bgra = lavfiFrame("testsrc2=size=16x8", "bgra");
  const int32_t box[4] = {8, 4, 24, 12};
  scene.layer(1)->SetBlend(true);
  scene.layer(1)->SetDisplayRect(box);
  ASSERT_TRUE(scene.show(1, rkTestFrameFromRaw(RK_PIX_FMT_BGRA, 16, 8, bgra)));
  ASSERT_TRUE(scene.render().Paint());
  auto record = presentRecord(scene.window().window());
  ASSERT_TRUE(record);
  ASSERT_EQ(record->format, DXGI_FORMAT_R10G10B10A2_UNORM);
  EXPECT_EQ(record->colorSpace, DXGI_COLOR_SPACE_RGB_FULL_G2084_NONE_P2020);
  EXPECT_EQ(record->metadataType, DXGI_HDR_METADATA_TYPE_NONE) << "the frame's device field is no metadata record";
  const std::vector<uint8_t>& back = record->lastBuffer;
  ASSERT_EQ(back.size(), size_t(kW) * kH * 4);
  const std::string pq = rkD3D11Reference("sdr-to-pq", {bgra}, {"IN0", "OUT", std::to_string(16 * 8)});
  ASSERT_EQ(pq.size(), size_t(16) * 8 * 4);
  int worstCopy = 0, worstPq = 0;
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      uint32_t shown, expected;
      std::memcpy(&shown, &back[(size_t(y) * kW + x) * 4], 4);
      const bool inBox = x >= 8 && x < 24 && y >= 4 && y < 12;
      std::memcpy(&expected, (inBox ? pq.data() + ((y - 4) * 16 + (x - 8)) * 4 : words.data() + (y * kW + x) * 4), 4);
      for (int c = 0; c < 3; ++c) {
        int& worst = inBox ? worstPq : worstCopy;
        worst = std::max(worst, std::abs(channel(shown, c) - channel(expected, c)));
      }
    }
  }
  EXPECT_EQ(worstCopy, 0) << "HDR10 content on an HDR10 swap chain is copied";
  EXPECT_LE(worstPq, 2);
  std::printf("HDR10 swap chain: copy largest difference %d, SDR to PQ against numpy %d of 1023\n", worstCopy, worstPq);
}

// The layer's HDR10 metadata comes from the frame's own record of that kind
// (side data in DXGI's layout) and reaches the swap chain as it is.
TEST_F(RkVideoLayerD3D11HdrTest, MetadataRecordOfTheFrameReachesTheSwapChain) {
  MachineConfig machine;
  machine.adapters[0].outputs[0].colorSpace = DXGI_COLOR_SPACE_RGB_FULL_G2084_NONE_P2020;
  setMachine(machine);
  RkD3D11LayerScene scene(kW, kH);
  std::string words;
  RkTestFrame t = hdrFrame(scene, "0x6080A0", &words);
  RkSharedTestFrame frame = rkTestSharedFrame(t);
  const uint8_t record[28] = {0x50, 0x84, 0x40, 0x3F, 0xA0, 0x20, 0x90, 0xCE, 0x10, 0x17, 0x80, 0x0B, 0x7C, 0x3D,
                              0x2C, 0x40, 0x40, 0x9C, 0x00, 0x00, 0x32, 0x00, 0x00, 0x00, 0xE8, 0x03, 0x90, 0x01};
  rkTestAddHdr10SideData(frame.get(), record);
  ASSERT_TRUE(scene.layer(0)->UpdateData(frame.get()));
  ASSERT_TRUE(scene.render().Paint());
  const RkHdrMetadataD3D11* kept = scene.layer(0)->GetHdrMetadata();
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(kept->maxMasteringLuminance, 40000u);
  EXPECT_EQ(kept->maxContentLightLevel, 1000);
  auto shown = presentRecord(scene.window().window());
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->metadataType, DXGI_HDR_METADATA_TYPE_HDR10);
  EXPECT_EQ(shown->metadata, std::vector<uint8_t>(record, record + 28));

  // An SDR frame drops the record and the HDR10 mode.
  ASSERT_TRUE(scene.show(0, flatFrame(kW, kH, 0, 0, 0)));
  ASSERT_TRUE(scene.render().Paint());
  EXPECT_FALSE(scene.layer(0)->IsHdr());
  EXPECT_EQ(scene.layer(0)->GetHdrMetadata(), nullptr);
  EXPECT_EQ(presentRecord(scene.window().window())->format, DXGI_FORMAT_B8G8R8A8_UNORM);
}

}  // namespace
