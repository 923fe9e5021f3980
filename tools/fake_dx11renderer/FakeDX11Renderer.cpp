// A stand-in for the Direct3D 11 renderer library: a device of type 1 that
// converts nothing, and a presenter of type 107 whose layers lay out like the
// core's and draw YUV and BGRA frames into the window with swscale's bilinear
// scaling. Failures for tests are chosen with VANTEL_FAKE_DX11_FAIL: a list
// naming "CreateRender" (null presenter) and/or "CreateLayer" (null layer).
#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include "media/core/device/IRkWindowsGpuToCpuConverter.h"
#include "media/core/device/RkDX11RendererExports.h"
#include "media/core/renderer/video/backend/IRkVideoLayer.h"
#include "media/core/renderer/video/backend/IRkWindowsVideoRender.h"
#include "media/core/renderer/video/backend/RkDisplayLayout.h"
#include "media/core/utils/IRkVideoDevice.h"
#include "media/core/utils/RkMediaEnums.h"
#include "media/core/utils/RkMediaRecords.h"
#include "platform/window/Window.h"

// Keeps the C entries at the end of the file visible even when the library is built with hidden
// symbols, so a host can look them up by name.
#define FAKE_EXPORT __attribute__((visibility("default")))

namespace {

constexpr int kFailed = 11000001;
constexpr int kRenderType = 107;

// Reads the variable afresh on each call, so a changed value counts from the next creation on. The
// match is by substring: "CreateLayer,CreateRender" chooses both failures, and an unset variable
// chooses none.
bool failureChosen(const char* what) {
  const char* list = std::getenv("VANTEL_FAKE_DX11_FAIL");
  return list && std::strstr(list, what);
}

// What QueryInterface hands out in place of a Direct3D 11 device.
struct DeviceToken {
  uint32_t magic = 0x44583131;  // "DX11"
};
DeviceToken deviceToken;

class FakeDevice : public IRkVideoDevice {
 public:
  FakeDevice(uint32_t window, int adapter) : window_(window), adapter_(adapter) {}
  int GetDeviceType() override { return RK_VIDEO_DEVICE_D3D11; }
  uint32_t GetWindow() override { return window_; }
  int GetAdapterIndex() override { return adapter_; }
  bool IsNV12ConversionSupported() override { return false; }
  bool IsP010ConversionSupported() override { return false; }
  // The interface id is ignored: a query with a non-null `out` gets the address of the one static
  // token. It is not a COM object, so a caller may compare or pass on the pointer but must not
  // call through it.
  bool QueryInterface(const RkInterfaceId&, void** out) override {
    if (!out) return false;
    *out = &deviceToken;
    return true;
  }
  bool ResetDevice() override { return true; }

 private:
  uint32_t window_;
  int adapter_;
};

// Decides which frames UpdateData accepts: a format that maps to AV_PIX_FMT_NONE is refused there.
AVPixelFormat avFormat(int format) {
  switch (format) {
    case RK_PIX_FMT_YUV420P:
      return AV_PIX_FMT_YUV420P;
    case RK_PIX_FMT_BGRA:
      return AV_PIX_FMT_BGRA;
    default:
      return AV_PIX_FMT_NONE;
  }
}

// Keeps its own copy of the latest picture and scales it when FakeRender::Paint calls Draw.
// UpdateData, the scale mode and rectangle setters and Draw share mutex_, so a paint does not meet
// a half-copied picture. Blending, rotation and filters have no effect on what is drawn.
class FakeLayer : public IRkVideoLayer {
 public:
  explicit FakeLayer(IRkVideoDevice* device) : device_(device) {}
  ~FakeLayer() override {
    if (sws_) sws_freeContext(sws_);
  }
  void SetBlend(bool) override {}
  void SetScaleMode(RkScaleMode mode) override {
    std::lock_guard lock(mutex_);
    scaleMode_ = mode;
  }
  void SetDisplayRect(const int32_t* rect) override {
    std::lock_guard lock(mutex_);
    // The four values are copied, so the caller's array need not outlive the call. Null drops the
    // rectangle, and Draw then passes null on to the layout function.
    if (rect) {
      rect_ = std::array<int32_t, 4>{rect[0], rect[1], rect[2], rect[3]};
    } else {
      rect_.reset();
    }
  }
  void SetRotation(uint32_t) override {}
  void Show() override { visible_ = true; }
  void Hide() override { visible_ = false; }
  bool AddFilter(int) override { return false; }
  void RemoveFilter(int) override {}
  bool SetFilterParam(int, int, int) override { return false; }
  // The picture is copied at once, so the fake keeps no frame reference.
  bool UpdateData(RkFrame* frame) override {
    std::lock_guard lock(mutex_);
    if (!frame || frame->width <= 0 || frame->height <= 0) return false;
    const AVPixelFormat fmt = avFormat(frame->format);
    if (fmt == AV_PIX_FMT_NONE) return false;
    // Alignment 1 packs the rows without padding, and av_image_fill_arrays below must use the same
    // value or the planes would not fit the buffer. A 4x2 YUV420P picture takes 8 + 2 + 2 = 12
    // bytes, a BGRA one 32.
    const int size = av_image_get_buffer_size(fmt, frame->width, frame->height, 1);
    if (size <= 0) return false;
    buffer_.assign(size_t(size), 0);
    // The plane pointers lead into buffer_, whose storage may move when it is assigned, so they
    // are worked out again for each frame.
    if (av_image_fill_arrays(planes_, linesizes_, buffer_.data(), fmt, frame->width, frame->height, 1) < 0)
      return false;
    const uint8_t* src[4] = {frame->data[0], frame->data[1], frame->data[2], frame->data[3]};
    const int srcLines[4] = {frame->linesize[0], frame->linesize[1], frame->linesize[2], frame->linesize[3]};
    av_image_copy(planes_, linesizes_, src, srcLines, fmt, frame->width, frame->height);
    format_ = fmt;
    width_ = frame->width;
    height_ = frame->height;
    aspectNum_ = frame->aspectNum;
    aspectDen_ = frame->aspectDen;
    hasContent_ = true;
    return true;
  }
  bool Prepare() override { return true; }
  bool HasContent() override { return hasContent_; }
  void Invalidate() override {}
  void DeviceLost() override {}
  void DeviceReset() override {}

  // Scales the picture into `target` (BGRA, cw x ch) at its layout rectangle.
  void Draw(uint8_t* target, int cw, int ch) {
    std::lock_guard lock(mutex_);
    if (!visible_ || format_ == AV_PIX_FMT_NONE) return;
    int64_t displayWidth = width_;
    // Widens or narrows the picture for non-square pixels: a 720 wide frame with aspect 16:15 is
    // laid out as 720 * 16 / 15 = 768. Multiplying in 64 bits avoids overflow, and a ratio with a
    // part below 1 counts as square pixels.
    if (aspectNum_ >= 1 && aspectDen_ >= 1) displayWidth = int64_t{width_} * aspectNum_ / aspectDen_;
    const RkDisplayRect r = rkComputeDisplayRect(rect_ ? rect_->data() : nullptr, scaleMode_, cw, ch, displayWidth,
                                                 height_);
    // The limit also makes the narrowing to int below lossless and holds the scaled buffer to
    // 16384 * 16384 * 4 bytes, which is 1 GiB.
    if (r.width <= 0 || r.height <= 0 || r.width > 16384 || r.height > 16384) return;
    const int dw = int(r.width), dh = int(r.height);
    // Reuses the context while sizes and format stay the same; otherwise swscale frees the old one
    // and builds another. The result must therefore replace sws_, even when it is null.
    sws_ = sws_getCachedContext(sws_, width_, height_, format_, dw, dh, AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr,
                                nullptr, nullptr);
    if (!sws_) return;
    std::vector<uint8_t> scaled(size_t(dw) * dh * 4);
    uint8_t* dst[4] = {scaled.data(), nullptr, nullptr, nullptr};
    int dstLines[4] = {dw * 4, 0, 0, 0};
    sws_scale(sws_, planes_, linesizes_, 0, height_, dst, dstLines);
    for (int y = 0; y < dh; ++y) {
      const int64_t ty = r.y + y;
      if (ty < 0 || ty >= ch) continue;
      // Clips the row to the target. With r.x = -100, dw = 800 and cw = 600, left is 100 and right
      // is 700, so 600 pixels go from source column 100 to target column 0. Rows above or below
      // the target were skipped already.
      const int64_t left = std::max<int64_t>(0, -r.x), right = std::min<int64_t>(dw, cw - r.x);
      if (left >= right) continue;
      std::memcpy(target + (size_t(ty) * cw + size_t(r.x + left)) * 4, scaled.data() + (size_t(y) * dw + left) * 4,
                  size_t(right - left) * 4);
    }
  }

 private:
  IRkVideoDevice* device_;
  std::mutex mutex_;
  std::vector<uint8_t> buffer_;
  uint8_t* planes_[4] = {};
  int linesizes_[4] = {};
  AVPixelFormat format_ = AV_PIX_FMT_NONE;
  int width_ = 0, height_ = 0, aspectNum_ = 0, aspectDen_ = 1;
  RkScaleMode scaleMode_ = RK_SCALE_MODE_ASPECT_FIT;
  std::optional<std::array<int32_t, 4>> rect_;
  bool visible_ = true;
  bool hasContent_ = false;
  SwsContext* sws_ = nullptr;
};

// Owns the layers and composes them into one BGRA image per Paint. The device is only borrowed and
// must outlive the presenter, since Paint asks it for the window. Paint holds mutex_ while it
// takes each layer's own lock, so code holding a layer's lock must not call back into the
// presenter.
class FakeRender : public IRkWindowsVideoRender {
 public:
  FakeRender(IRkVideoDevice* device, bool presentAlways) : device_(device), presentAlways_(presentAlways) {}
  int GetRenderType() override { return kRenderType; }
  IRkVideoLayer* CreateLayer(int index) override {
    std::lock_guard lock(mutex_);
    // An index already in use gives null and leaves the existing layer alone. Keys are unsigned,
    // so index -1 becomes 4294967295 and sorts after the others.
    if (failureChosen("CreateLayer") || layers_.count(uint32_t(index))) return nullptr;
    auto& slot = layers_[uint32_t(index)];
    slot = std::make_unique<FakeLayer>(device_);
    return slot.get();
  }
  IRkVideoLayer* GetLayer(int index) override {
    std::lock_guard lock(mutex_);
    auto it = layers_.find(uint32_t(index));
    return it == layers_.end() ? nullptr : it->second.get();
  }
  // Destroys the layer, so pointers obtained from CreateLayer or GetLayer for this index are
  // invalid afterwards. An unknown index does nothing.
  void RemoveLayer(int index) override {
    std::lock_guard lock(mutex_);
    layers_.erase(uint32_t(index));
  }
  bool Paint() override {
    std::lock_guard lock(mutex_);
    platform::window::Rect client;
    if (!platform::window::GetClientRect(device_->GetWindow(), &client)) return false;
    // Using right and bottom as the size relies on the client rectangle starting at 0,0.
    const int cw = client.right, ch = client.bottom;
    std::vector<uint8_t> back(size_t(cw) * ch * 4, 0);
    // The map runs in ascending index order and Draw overwrites pixels without blending, so a
    // higher index covers a lower one. Places no layer reaches stay zero.
    for (auto& [index, layer] : layers_) layer->Draw(back.data(), cw, ch);
    // Without presentAlways the window is left untouched until layer 0 has had content. The paint
    // that first finds it only sets started_ and still returns true; presenting begins with the
    // next paint and does not stop again, even if layer 0 is removed.
    if (presentAlways_ || started_)
      return platform::window::presentToWindow(device_->GetWindow(), back.data(), cw, ch, cw * 4);
    auto it = layers_.find(0);
    if (it != layers_.end() && it->second->HasContent()) started_ = true;
    return true;
  }
  void Resize() override {}
  bool QueryFlag(uint32_t) override { return false; }

 private:
  IRkVideoDevice* device_;
  bool presentAlways_;
  bool started_ = false;
  std::mutex mutex_;
  std::map<uint32_t, std::unique_ptr<FakeLayer>> layers_;
};

// The fake device makes no Direct3D 11 frames, so there is nothing to read back.
class FakeGpuToCpuConverter : public IRkWindowsGpuToCpuConverter {
 public:
  int Convert(RkFrame*, int, int, RkFrame** out) override {
    // Clears the output so that a caller does not go on with an old pointer after the failure.
    if (out) *out = nullptr;
    return kFailed;
  }
  int GetType() override { return 2; }
};

}  // namespace

extern "C" {

FAKE_EXPORT bool CheckSupport(ID3D11VideoDevice*, int, int, int, int) { return false; }

FAKE_EXPORT IRkCapabilityD3D* CreateCapabilityD3D11() { return nullptr; }

FAKE_EXPORT IRkVideoDevice* CreateDevice(uint32_t window, int adapterIndex, int* hdrOutput) {
  if (hdrOutput) *hdrOutput = 0;
  return new FakeDevice(window, adapterIndex);
}

// The presenter keeps the device pointer without taking ownership. A nonzero presentAlways makes
// Paint present from the first call, before layer 0 has content.
FAKE_EXPORT IRkWindowsVideoRender* CreateRender(IRkVideoDevice* device, int presentAlways) {
  if (!device || failureChosen("CreateRender")) return nullptr;
  return new FakeRender(device, presentAlways != 0);
}

FAKE_EXPORT IRkWindowsGpuToCpuConverter* CreateWinD3D11GpuToCpuConverter() { return new FakeGpuToCpuConverter(); }
}
