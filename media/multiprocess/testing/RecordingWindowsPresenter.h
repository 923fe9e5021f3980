// A presenter that records every call as text ("AddLayer(3)") and answers
// the bool calls with a result the test sets; layer pictures are recorded
// with their format, size, pts and a checksum of their planes' rows.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "media/core/player/IRkWindowsPresenter.h"
#include "media/core/utils/RkMediaRecords.h"

namespace rkmultiprocess::testing {

// Calls end in Record, which appends the text and returns the one shared result. The lock lets a
// test set the result or read the calls while another thread drives the presenter.
class RecordingWindowsPresenter : public IRkWindowsPresenter {
 public:
  void SetResult(bool result) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Holds for all bool calls from now on, until set again; there is no result per operation.
    result_ = result;
  }
  std::vector<std::string> Calls() {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
  }
  void ClearCalls() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Only the list is emptied; the result that was set stays.
    calls_.clear();
  }

  // The sum of every byte of each plane's rows (width bytes at the frame's
  // line size), for comparing pictures whatever their padding.
  static uint64_t RowSum(const RkFrame* frame, int plane, int rowBytes, int rows) {
    uint64_t sum = 0;
    for (int r = 0; r < rows; ++r) {
      // Multiplying by 31 makes the order count: bytes 1, 2 give 33, but 2, 1 give 63. Rows start
      // at r * linesize and stop after rowBytes, so padding is skipped. Overflow wraps, as
      // unsigned arithmetic does.
      for (int b = 0; b < rowBytes; ++b) sum = sum * 31 + frame->data[plane][r * frame->linesize[plane] + b];
    }
    return sum;
  }

  bool SetMode(int32_t mode) override { return Record("SetMode(" + std::to_string(mode) + ")"); }
  void SetAdapter(int32_t adapter) override { Record("SetAdapter(" + std::to_string(adapter) + ")"); }
  void SetFPS(uint32_t fps) override { Record("SetFPS(" + std::to_string(fps) + ")"); }
  bool StartRenderThread() override { return Record("StartRenderThread()"); }
  bool AddLayer(int32_t id) override { return Record("AddLayer(" + std::to_string(id) + ")"); }
  void RemoveLayer(int32_t id) override { Record("RemoveLayer(" + std::to_string(id) + ")"); }
  bool ShowLayer(int32_t id) override { return Record("ShowLayer(" + std::to_string(id) + ")"); }
  bool HideLayer(int32_t id) override { return Record("HideLayer(" + std::to_string(id) + ")"); }
  // Args brings its own parentheses, so the name is passed without one: "AddLayerFilter(3,1)".
  bool AddLayerFilter(int32_t id, int32_t type) override { return Record("AddLayerFilter" + Args({id, type})); }
  void RemoveLayerFilter(int32_t id, int32_t type) override { Record("RemoveLayerFilter" + Args({id, type})); }
  void Resize() override { Record("Resize()"); }
  bool RePaint() override { return Record("RePaint()"); }
  bool SetLayerBlend(int32_t id, int32_t value) override { return Record("SetLayerBlend" + Args({id, value})); }
  bool SetLayerScaleMode(int32_t id, int32_t mode) override { return Record("SetLayerScaleMode" + Args({id, mode})); }
  bool SetLayerDisplayRect(int32_t id, const int32_t* rect) override {
    // The rectangle keeps its own parentheses: layer 3 with {0, 0, 640, 360} gives
    // "SetLayerDisplayRect(3,(0,0,640,360))", and a null one "SetLayerDisplayRect(3,null)". A
    // non-null pointer must lead to four values.
    return Record("SetLayerDisplayRect(" + std::to_string(id) + "," +
                  (rect ? Args({rect[0], rect[1], rect[2], rect[3]}) : std::string("null")) + ")");
  }
  bool SetLayerRotation(int32_t id, int32_t degrees) override {
    return Record("SetLayerRotation" + Args({id, degrees}));
  }
  bool SetLayerFilterParam(int32_t id, int32_t type, int32_t param, int32_t value) override {
    return Record("SetLayerFilterParam" + Args({id, type, param, value}));
  }
  bool UpdateLayerData(int32_t id, RkFrame* frame) override {
    if (!frame) return Record("UpdateLayerData(" + std::to_string(id) + ",null)");
    // The frame is read during the call and not kept. The checksum covers plane 0 only, with width
    // bytes in each of height rows, so the plane must hold at least that much.
    return Record("UpdateLayerData(" + std::to_string(id) + "," + Args({frame->format, frame->width, frame->height}) +
                  "," + std::to_string(frame->pts) + "," +
                  std::to_string(RowSum(frame, 0, frame->width, frame->height)) + ")");
  }

 private:
  static std::string Args(std::initializer_list<int32_t> values) {
    std::string out = "(";
    // The opening parenthesis already makes the size 1, so a comma is added only once a value
    // follows it.
    for (int32_t v : values) out += (out.size() > 1 ? "," : "") + std::to_string(v);
    return out + ")";
  }
  bool Record(const std::string& call) {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back(call);
    return result_;
  }

  std::mutex mutex_;
  std::vector<std::string> calls_;
  bool result_ = true;
};

}  // namespace rkmultiprocess::testing
