// A presenter of the library on a stand-in window with real video layers, as
// the core's render manager sets one up, and what the layer tests read from
// it: the window's surface, the last presented back buffer, and reference
// pictures from the numpy script.
#pragma once

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "media/d3d11renderer/IRkVideoLayerD3D11.h"
#include "media/d3d11renderer/RkWindowsVideoRenderD3D11.h"
#include "media/d3d11renderer/testing/RkD3D11TestFrames.h"
#include "media/d3d11renderer/testing/RkD3D11TestWindow.h"
#include "platform/window/SurfaceReader.h"

class RkD3D11LayerScene {
 public:
  RkD3D11LayerScene(int width, int height, bool presentAlways = true);
  ~RkD3D11LayerScene();

  RkD3D11TestWindow& window() { return *m_window; }
  RkWindowsVideoRenderD3D11& render() { return *m_render; }
  // The layer at `index`, made on first use.
  IRkVideoLayerD3D11* layer(int index);
  // Hands the layer a frame of `t`, whose planes the scene keeps for as long
  // as the layer may read them.
  bool show(int index, RkTestFrame t);

  platform::window::SurfaceSnapshot surface();
  // The back buffer of the last present, in its own format.
  std::vector<uint8_t> backBuffer();

 private:
  std::unique_ptr<RkD3D11TestWindow> m_window;
  std::unique_ptr<RkWindowsVideoRenderD3D11> m_render;
  std::deque<RkTestFrame> m_frames;
};

// Runs d3d11_reference.py with `args` after the mode, where the strings of
// `inputs` are written to files named IN0, IN1...; answers the bytes of OUT
// (the script's output argument, given as "OUT").
std::string rkD3D11Reference(const std::string& mode, const std::vector<std::string>& inputs,
                             const std::vector<std::string>& args);

// The BGRA bytes of a flat colour of n pixels (b, g, r, a).
std::string rkFlatBgra(int pixels, uint8_t b, uint8_t g, uint8_t r, uint8_t a = 255);
