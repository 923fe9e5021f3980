// The presenter with scripted layers: when it starts presenting, what it
// clears to, the order it paints in, the HDR10 switch and its way back,
// resizing, and recovery from a removed device, read from the window surface
// and the stand-in's swap-chain records.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "media/core/renderer/RkRendererType.h"
#include "media/d3d11renderer/RkD3D11Interop.h"
#include "media/d3d11renderer/RkVideoLayerD3D11.h"
#include "media/d3d11renderer/RkVideoLayerFactoryD3D11.h"
#include "media/d3d11renderer/RkWindowsVideoRenderD3D11.h"
#include "media/d3d11renderer/testing/RkD3D11TestWindow.h"
#include "media/d3d11renderer/testing/RkRendererLogCapture.h"
#include "media/d3d11renderer/testing/RkScriptedVideoLayer.h"
#include "platform/d3d11/StandIn.h"
#include "platform/window/SurfaceReader.h"

using namespace platform::d3d11;

namespace {

constexpr uint32_t kRed = 0xFFFF0000, kGreen = 0xFF00FF00, kBlue = 0xFF0000FF;

class RkWindowsVideoRenderD3D11Test : public ::testing::Test {
 protected:
  // A presenter on a w x h window of the current machine, with scripted layers.
  void open(int w, int h, bool presentAlways = false) {
    window_ = std::make_unique<RkD3D11TestWindow>(w, h);
    ASSERT_NE(window_->device(), nullptr);
    rkInstallScriptedLayers(&layers_);
    render_ = std::make_unique<RkWindowsVideoRenderD3D11>(window_->device(), presentAlways);
  }
  void TearDown() override {
    render_.reset();
    window_.reset();
  }

  RkScriptedVideoLayer* layer(int index, uint32_t argb, bool prepared = true) {
    const size_t before = layers_.size();
    EXPECT_NE(render_->CreateLayer(index), nullptr);
    EXPECT_EQ(layers_.size(), before + 1);
    RkScriptedVideoLayer* l = layers_.back();
    l->SetColour(uint8_t(argb >> 16), uint8_t(argb >> 8), uint8_t(argb), uint8_t(argb >> 24));
    l->SetPrepared(prepared);
    return l;
  }

  UINT presents() {
    const auto record = presentRecord(window_->window());
    return record ? record->presents : 0;
  }

  platform::window::SurfaceSnapshot shown() {
    auto snap = platform::window::readSurface(window_->window());
    EXPECT_TRUE(snap.has_value());
    return snap ? *snap : platform::window::SurfaceSnapshot{};
  }

  ID3D11Device* d3d() { return window_->d3d(); }

  std::unique_ptr<RkD3D11TestWindow> window_;
  std::vector<RkScriptedVideoLayer*> layers_;
  std::unique_ptr<RkWindowsVideoRenderD3D11> render_;
};

// When presenting starts, as a table of layer setups: with present-always
// clear nothing is presented until layer 0 has content, and then only from
// the next paint; without a layer 0 never.
TEST_F(RkWindowsVideoRenderD3D11Test, PresentingStartsAfterLayerZeroHasContent) {
  struct Case {
    const char* name;
    bool presentAlways;
    int layerIndex;       // -1: no layer
    int preparedAtPaint;  // the paint (1-based) from which the layer has content; 0 never
    std::vector<UINT> presentsAfterEachPaint;
  };
  const Case cases[] = {
      {"layer 0 prepared from the start", false, 0, 1, {0, 1, 2}},
      {"layer 0 prepared at the third paint", false, 0, 3, {0, 0, 0, 1, 2}},
      {"layer 0 never prepared", false, 0, 0, {0, 0, 0}},
      {"only layer 1", false, 1, 1, {0, 0, 0}},
      {"no layers, present always", true, -1, 0, {1, 2}},
      {"unprepared layer 0, present always", true, 0, 0, {1, 2}},
  };
  for (const Case& c : cases) {
    open(32, 24, c.presentAlways);
    RkScriptedVideoLayer* l = c.layerIndex >= 0 ? layer(c.layerIndex, kRed, false) : nullptr;
    for (size_t paint = 1; paint <= c.presentsAfterEachPaint.size(); ++paint) {
      if (l && c.preparedAtPaint && paint >= size_t(c.preparedAtPaint)) l->SetPrepared(true);
      EXPECT_TRUE(render_->Paint()) << c.name;
      EXPECT_EQ(presents(), c.presentsAfterEachPaint[paint - 1]) << c.name << ", paint " << paint;
    }
    EXPECT_EQ(shown().frameCounter, c.presentsAfterEachPaint.back()) << c.name;
    TearDown();
    layers_.clear();
  }
}

// The back buffer is cleared to transparent black; layers paint in index
// order whatever order they were made in; a second layer at a used index is
// refused and the first stays.
TEST_F(RkWindowsVideoRenderD3D11Test, ClearedThenLayersInIndexOrder) {
  open(40, 30, true);
  ASSERT_TRUE(render_->Paint());
  auto empty = shown();
  for (uint32_t y = 0; y < 30; ++y)
    for (uint32_t x = 0; x < 40; ++x) ASSERT_EQ(empty.at(x, y), 0x00000000u) << x << "," << y;

  RkScriptedVideoLayer* top = layer(2, kBlue);
  top->SetBox(16, 12, 8, 6);
  RkScriptedVideoLayer* bottom = layer(0, kRed);
  RkScriptedVideoLayer* middle = layer(1, kGreen);
  middle->SetBox(8, 6, 24, 18);
  RkRendererLogCapture log;
  EXPECT_EQ(render_->CreateLayer(1), nullptr);
  EXPECT_TRUE(log.contains("Create layer failed, the index(1) is existing"));
  EXPECT_EQ(render_->GetLayer(1), middle);
  EXPECT_EQ(render_->GetLayer(3), nullptr);
  EXPECT_EQ(render_->GetRenderType(), RK_VIDEO_RENDERER_D3D11);
  EXPECT_FALSE(render_->QueryFlag(0));

  ASSERT_TRUE(render_->Paint());
  const auto s = shown();
  EXPECT_EQ(s.at(0, 0), kRed);
  EXPECT_EQ(s.at(39, 29), kRed);
  EXPECT_EQ(s.at(8, 6), kGreen);
  EXPECT_EQ(s.at(31, 23), kGreen);
  EXPECT_EQ(s.at(16, 12), kBlue);
  EXPECT_EQ(s.at(23, 17), kBlue);
  EXPECT_EQ(s.at(24, 18), kGreen);
  for (auto* l : {top, bottom, middle}) EXPECT_EQ(l->counts().paints, 1);

  render_->RemoveLayer(2);
  ASSERT_TRUE(render_->Paint());
  EXPECT_EQ(shown().at(16, 12), kGreen);
}

// Without the tests' maker the presenter makes video layers; a layer that
// cannot be made (no memory for it) is logged and answered with null.
TEST_F(RkWindowsVideoRenderD3D11Test, VideoLayersWithoutTheTestsMaker) {
  open(16, 16);
  rkSetVideoLayerMakerForTesting(nullptr);
  IRkVideoLayer* made = render_->CreateLayer(0);
  ASSERT_NE(made, nullptr);
  EXPECT_NE(dynamic_cast<RkVideoLayerD3D11*>(made), nullptr);
  rkSetVideoLayerMakerForTesting([](IRkVideoDevice*) -> IRkVideoLayerD3D11* { return nullptr; });
  RkRendererLogCapture log;
  EXPECT_EQ(render_->CreateLayer(1), nullptr);
  EXPECT_TRUE(log.contains("new RkVideoLayerD3D11 failed, the index(1)"));
}

// HDR content on layer 0 switches the swap chain to R10G10B10A2, colour space
// 12 and the layer's metadata (28 bytes: primaries and white point, the two
// mastering luminances, the two light levels); SDR content switches back.
TEST_F(RkWindowsVideoRenderD3D11Test, HdrContentSwitchesTheSwapChainAndBack) {
  MachineConfig machine;
  machine.adapters[0].outputs[0].colorSpace = DXGI_COLOR_SPACE_RGB_FULL_G2084_NONE_P2020;
  setMachine(machine);
  open(20, 10, true);
  RkScriptedVideoLayer* video = layer(0, kGreen);
  ASSERT_TRUE(render_->Paint());
  EXPECT_EQ(presentRecord(window_->window())->format, DXGI_FORMAT_B8G8R8A8_UNORM);
  EXPECT_FALSE(video->counts().lastPaintHdr);

  const RkHdrMetadataD3D11 meta{1,    1,  {34000, 16000}, {13250, 34500}, {7500, 3000}, {15635, 16450}, 10000000, 50,
                                1000, 400};
  video->SetHdrContent(true, &meta);
  ASSERT_TRUE(render_->Paint());
  auto record = *presentRecord(window_->window());
  EXPECT_EQ(record.format, DXGI_FORMAT_R10G10B10A2_UNORM);
  EXPECT_EQ(record.bufferCount, 1u);
  EXPECT_EQ(record.colorSpace, DXGI_COLOR_SPACE_RGB_FULL_G2084_NONE_P2020);
  EXPECT_EQ(record.metadataType, DXGI_HDR_METADATA_TYPE_HDR10);
  const uint16_t expected16[] = {34000, 16000, 13250, 34500, 7500, 3000, 15635, 16450};
  const uint32_t expected32[] = {10000000, 50};
  const uint16_t levels[] = {1000, 400};
  std::vector<uint8_t> bytes(28);
  std::memcpy(bytes.data(), expected16, 16);
  std::memcpy(bytes.data() + 16, expected32, 8);
  std::memcpy(bytes.data() + 24, levels, 4);
  EXPECT_EQ(record.metadata, bytes);
  EXPECT_TRUE(video->counts().lastPaintHdr);
  // The 10-bit buffer holds the layer's green.
  uint32_t word;
  std::memcpy(&word, record.lastBuffer.data(), 4);
  EXPECT_EQ(word, 1023u << 10 | 3u << 30);
  EXPECT_EQ(shown().at(5, 5), kGreen);

  // Without primaries no HDR10 metadata is set (type none).
  video->SetHdrContent(false);
  ASSERT_TRUE(render_->Paint());
  record = *presentRecord(window_->window());
  EXPECT_EQ(record.format, DXGI_FORMAT_B8G8R8A8_UNORM);
  EXPECT_EQ(record.colorSpace, DXGI_COLOR_SPACE_RGB_FULL_G22_NONE_P709);
  EXPECT_EQ(record.metadataType, DXGI_HDR_METADATA_TYPE_NONE);
  EXPECT_FALSE(video->counts().lastPaintHdr);
  RkHdrMetadataD3D11 noPrimaries = meta;
  noPrimaries.primariesPresent = 0;
  video->SetHdrContent(true, &noPrimaries);
  ASSERT_TRUE(render_->Paint());
  record = *presentRecord(window_->window());
  EXPECT_EQ(record.colorSpace, DXGI_COLOR_SPACE_RGB_FULL_G2084_NONE_P2020);
  EXPECT_EQ(record.metadataType, DXGI_HDR_METADATA_TYPE_NONE);
}

// A switch the swap chain refuses is not tried again: the presenter stays in
// SDR and keeps painting.
TEST_F(RkWindowsVideoRenderD3D11Test, ARefusedHdrSwitchIsNotTriedAgain) {
  struct Case {
    const char* name;
    bool hdrDisplay;
    const char* failingCall;
  };
  const Case cases[] = {{"no HDR10 display", false, nullptr},
                        {"SetColorSpace1 fails once", true, "SetColorSpace1"},
                        {"ResizeBuffers fails once", true, "ResizeBuffers"}};
  for (const Case& c : cases) {
    MachineConfig machine;
    if (c.hdrDisplay) machine.adapters[0].outputs[0].colorSpace = DXGI_COLOR_SPACE_RGB_FULL_G2084_NONE_P2020;
    setMachine(machine);
    open(20, 10, true);
    RkScriptedVideoLayer* video = layer(0, kBlue);
    video->SetHdrContent(true);
    if (c.failingCall) injectFailure(c.failingCall, E_FAIL, 1);
    for (int paint = 0; paint < 3; ++paint) render_->Paint();
    ASSERT_TRUE(render_->Paint()) << c.name;
    const auto record = *presentRecord(window_->window());
    EXPECT_EQ(record.format, DXGI_FORMAT_B8G8R8A8_UNORM) << c.name;
    EXPECT_EQ(record.colorSpace, DXGI_COLOR_SPACE_RGB_FULL_G22_NONE_P709) << c.name;
    EXPECT_FALSE(video->counts().lastPaintHdr) << c.name;
    EXPECT_EQ(shown().at(10, 5), kBlue) << c.name;
    TearDown();
    layers_.clear();
  }
}

// Resize marks the layers dirty and follows the window's new size, in SDR
// and in HDR10.
TEST_F(RkWindowsVideoRenderD3D11Test, ResizeFollowsTheWindow) {
  MachineConfig machine;
  machine.adapters[0].outputs[0].colorSpace = DXGI_COLOR_SPACE_RGB_FULL_G2084_NONE_P2020;
  setMachine(machine);
  open(40, 30, true);
  RkScriptedVideoLayer* video = layer(0, kRed);
  render_->Resize();  // no swap chain yet: nothing to do
  EXPECT_EQ(video->counts().invalidations, 0);
  ASSERT_TRUE(render_->Paint());
  for (bool hdr : {false, true}) {
    video->SetHdrContent(hdr);
    ASSERT_TRUE(render_->Paint());
    const int width = hdr ? 24 : 64, height = hdr ? 12 : 48;
    ASSERT_TRUE(platform::window::resizeWindow(window_->window(), width, height));
    const int before = video->counts().invalidations;
    render_->Resize();
    EXPECT_EQ(video->counts().invalidations, before + 1);
    ASSERT_TRUE(render_->Paint());
    const auto record = *presentRecord(window_->window());
    EXPECT_EQ(record.width, UINT(width));
    EXPECT_EQ(record.height, UINT(height));
    EXPECT_EQ(record.format, hdr ? DXGI_FORMAT_R10G10B10A2_UNORM : DXGI_FORMAT_B8G8R8A8_UNORM);
    const auto s = shown();
    EXPECT_EQ(s.width, uint32_t(width));
    EXPECT_EQ(s.at(uint32_t(width) - 1, uint32_t(height) - 1), kRed);
  }
}

// A removed device (each of the three reasons): the layers hear DeviceLost,
// the device is reset, the layers hear DeviceReset, Paint answers true and
// the next paints show pictures again. A failed reset is tried again at the
// next paint; other Present failures answer false.
TEST_F(RkWindowsVideoRenderD3D11Test, RecoversFromARemovedDevice) {
  for (HRESULT reason : {DXGI_ERROR_DEVICE_REMOVED, DXGI_ERROR_DEVICE_HUNG, DXGI_ERROR_DEVICE_RESET}) {
    for (bool resetFailsOnce : {false, true}) {
      open(16, 16);
      RkScriptedVideoLayer* video = layer(0, kGreen);
      ASSERT_TRUE(render_->Paint());
      ASSERT_TRUE(render_->Paint());
      ASSERT_EQ(presents(), 1u);
      removeDevice(d3d(), reason);
      if (resetFailsOnce) injectFailure("D3D11CreateDevice", E_FAIL, 1);
      video->SetColour(0, 0, 255);
      EXPECT_TRUE(render_->Paint());
      EXPECT_EQ(presents(), 1u) << "the removed device presented nothing";
      EXPECT_EQ(video->counts().deviceLosses, 1);
      EXPECT_EQ(video->counts().deviceResets, resetFailsOnce ? 0 : 1);
      if (resetFailsOnce) {
        EXPECT_EQ(window_->d3d(), nullptr);
        EXPECT_TRUE(render_->Paint()) << "the reset is tried again";
        EXPECT_EQ(video->counts().deviceResets, 1);
        EXPECT_EQ(presents(), 1u) << "the paint that resets draws nothing";
      }
      ASSERT_NE(window_->d3d(), nullptr);
      EXPECT_EQ(window_->d3d()->GetDeviceRemovedReason(), S_OK);
      EXPECT_TRUE(render_->Paint());
      EXPECT_EQ(presents(), 2u);
      EXPECT_EQ(shown().at(8, 8), kBlue);
      TearDown();
      layers_.clear();
    }
  }
  open(16, 16, true);
  layer(0, kGreen);
  RkRendererLogCapture log;
  injectFailure("Present", E_FAIL, 1);
  EXPECT_FALSE(render_->Paint());
  EXPECT_TRUE(log.contains("Present failed, hr = 0x80004005"));
  EXPECT_TRUE(render_->Paint());
  EXPECT_EQ(shown().at(8, 8), kGreen);
}

}  // namespace
