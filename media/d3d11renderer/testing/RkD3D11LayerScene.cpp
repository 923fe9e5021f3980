/*
 * Drives a real presenter on a test window: a test shows frames on layers by index, lets the
 * presenter paint, then reads the pixels back and compares them with reference bytes. The scene
 * owns the window, the presenter and every frame shown, and frames pile up until the scene ends.
 * Failed steps are reported as test expectations and mostly answer an empty value, so the calling
 * test runs on.
 */
#include "media/d3d11renderer/testing/RkD3D11LayerScene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "platform/d3d11/StandIn.h"
#include "support/testing/FileBytes.h"
#include "support/testing/RunProcess.h"
#include "support/testing/TempDir.h"

RkD3D11LayerScene::RkD3D11LayerScene(int width, int height, bool presentAlways)
    : m_window(std::make_unique<RkD3D11TestWindow>(width, height)) {
  EXPECT_NE(m_window->device(), nullptr);
  // Without a device m_render stays null, and the calls that reach the presenter need it set.
  if (m_window->device()) m_render = std::make_unique<RkWindowsVideoRenderD3D11>(m_window->device(), presentAlways);
}

RkD3D11LayerScene::~RkD3D11LayerScene() {
  // The presenter goes first because it works on the window's device. Resetting it here also ends
  // the layers while m_frames still holds their planes; left to member order, the frames would be
  // destroyed before it.
  m_render.reset();
  m_window.reset();
}

IRkVideoLayerD3D11* RkD3D11LayerScene::layer(int index) {
  // Looks the layer up first, since CreateLayer answers null for an index already in use.
  IRkVideoLayer* l = m_render->GetLayer(index);
  if (!l) l = m_render->CreateLayer(index);
  EXPECT_NE(l, nullptr);
  return static_cast<IRkVideoLayerD3D11*>(l);
}

bool RkD3D11LayerScene::show(int index, RkTestFrame t) {
  // Moving keeps the planes where they are.
  m_frames.push_back(std::move(t));
  // The counted record lives only until this call returns, while the planes it points at stay in
  // m_frames. Later frames do not disturb them, as push_back on a deque leaves existing elements
  // in place.
  RkSharedTestFrame frame = rkTestSharedFrame(m_frames.back());
  return layer(index)->UpdateData(frame.get());
}

platform::window::SurfaceSnapshot RkD3D11LayerScene::surface() {
  auto snap = platform::window::readSurface(m_window->window());
  EXPECT_TRUE(snap.has_value());
  return snap ? *snap : platform::window::SurfaceSnapshot{};
}

std::vector<uint8_t> RkD3D11LayerScene::backBuffer() {
  auto record = platform::d3d11::presentRecord(m_window->window());
  EXPECT_TRUE(record.has_value());
  if (!record) return {};
  // A B8G8R8A8 buffer is what the window shows.
  if (record->format == platform::d3d11::DXGI_FORMAT_B8G8R8A8_UNORM && record->presents > 0) return surface().pixels;
  // Reached for other formats, and for a B8G8R8A8 buffer before its first present.
  return record->lastBuffer;
}

std::string rkD3D11Reference(const std::string& mode, const std::vector<std::string>& inputs,
                             const std::vector<std::string>& args) {
  const char* testing = std::getenv("VANTEL_RKDX11_TESTING_DIR");
  EXPECT_NE(testing, nullptr);
  if (!testing) return {};
  vantel::testing::TempDir dir;
  std::vector<std::string> argv{"/usr/bin/python3", std::string(testing) + "/d3d11_reference.py", mode};
  for (size_t i = 0; i < inputs.size(); ++i) {
    const std::string path = dir.file("in" + std::to_string(i));
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // script runs.
    std::ofstream(path, std::ios::binary).write(inputs[i].data(), std::streamsize(inputs[i].size()));
  }
  for (const std::string& a : args) {
    if (a == "OUT") {
      argv.push_back(dir.file("out"));
    } else if (a.rfind("IN", 0) == 0) {
      // Any argument starting with IN is taken as an input name: IN0 becomes the path of in0.
      argv.push_back(dir.file("in" + a.substr(2)));
    } else {
      argv.push_back(a);
    }
  }
  const auto run = vantel::testing::runProcess(argv);
  EXPECT_EQ(run.status, 0) << run.describe();
  return vantel::testing::readFileBytes(dir.file("out"));
}

std::string rkFlatBgra(int pixels, uint8_t b, uint8_t g, uint8_t r, uint8_t a) {
  if (pixels <= 0) return {};
  // One pixel, then the filled part copied after itself until the frame is
  // full: a few dozen copies for a full-HD frame, not one append per pixel in
  // a helper built without optimization.
  std::string s(size_t(pixels) * 4, '\0');
  s[0] = char(b);
  s[1] = char(g);
  s[2] = char(r);
  s[3] = char(a);
  // The filled part doubles each round and the last copy is cut to fit: 3 pixels are 12 bytes,
  // filled 4, 8, 12. As n never exceeds filled, source and destination do not overlap.
  for (size_t filled = 4; filled < s.size();) {
    const size_t n = std::min(filled, s.size() - filled);
    std::memcpy(s.data() + filled, s.data(), n);
    filled += n;
  }
  return s;
}
