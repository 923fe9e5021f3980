// Frames for the converters, made from raw bytes in ffmpeg's packed layout:
// the frame owns its planes, whose line sizes a test may widen.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "media/core/utils/RkMediaRecords.h"
#include "platform/d3d11/D3D11.h"

struct RkTestFrame {
  RkFrame frame{};
  std::vector<uint8_t> planes[4];
  RkFrame* get() { return &frame; }
};

// YUV420P, YUV420P10LE, NV12, P010LE or BGRA (the core's numbers) of w x h from
// `raw`; each plane's rows get `extraBytes` of padding after them.
RkTestFrame rkTestFrameFromRaw(int format, int width, int height, const std::string& raw, int extraBytes = 0);

// A Direct3D 11 hardware frame: plane 0 the decoder's texture array, plane 1
// the slice of this picture.
RkTestFrame rkTestHardwareFrame(platform::d3d11::ID3D11Texture2D* texture, int slice, int width, int height,
                                int colorSpace);

// A frame as the core hands one over: a record of its own with a reference
// count (one holder, the test's), showing `t`'s planes, which it does not own.
struct RkTestFrameReleaser {
  void operator()(RkFrame* frame) const;
};
using RkSharedTestFrame = std::unique_ptr<RkFrame, RkTestFrameReleaser>;
RkSharedTestFrame rkTestSharedFrame(const RkTestFrame& t);
// Adds HDR10 static metadata side data (28 bytes in DXGI's HDR10 layout).
void rkTestAddHdr10SideData(RkFrame* frame, const uint8_t (&bytes)[28]);
