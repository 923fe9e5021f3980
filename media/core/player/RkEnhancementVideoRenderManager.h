// The Windows video output of one player while it renders internally: it
// takes every video and subtitle frame from the core player, keeps them on
// layer 0 and layer 1 of a video renderer on the host's window, and repaints
// that window from a present thread of its own at a set rate. The device is
// chosen from an ordered list of renderer types (Direct3D 9 and GDI are the
// core's own, Direct3D 11 comes from the renderer library, loaded by name on
// first need).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "media/core/player/IRkSubtitleFrameCallback.h"
#include "media/core/renderer/video/IRkVideoFrameCallback.h"
#include "media/core/renderer/video/backend/IRkWindowsVideoRender.h"
#include "media/core/utils/IRkVideoDevice.h"
#include "support/Clock.h"

class IRkPlayerMessageCallback;

class RkEnhancementVideoRenderManager : public IRkVideoFrameCallback {
 public:
  // The present thread paces itself on `clock`.
  explicit RkEnhancementVideoRenderManager(support::Clock& clock = support::steadyClock());
  ~RkEnhancementVideoRenderManager() override;
  RkEnhancementVideoRenderManager(const RkEnhancementVideoRenderManager&) = delete;
  RkEnhancementVideoRenderManager& operator=(const RkEnhancementVideoRenderManager&) = delete;

  // -2 automatic, -1 none, 105 Direct3D 9, 106 GDI, 107 Direct3D 11; any
  // other value changes nothing.
  void SetRenderType(int type);
  void SetAdapter(int adapter) { m_adapter = adapter; }
  // 0 becomes 25, above 60 becomes 60.
  void SetFPS(unsigned fps);
  // Handed to each renderer made from now on.
  void SetPresentAlways(bool presentAlways) { m_presentAlways = presentAlways; }
  // Makes the device and the renderer on the window, replacing (and
  // releasing) those of an earlier window.
  bool SetWindow(uint32_t window);
  // Starts the present thread once; a second call while it runs does nothing.
  bool StartRenderThread();
  void Start();
  void Pause();
  bool RePaint();

  void onRkFrame(RkFrame* frame, int32_t index, int32_t flags) override;
  void onSubtitleRkFrame(RkFrame* frame, int32_t index, int32_t flags);
  // What the core player gets as its subtitle frame callback.
  IRkSubtitleFrameCallback* subtitleSink();

  void SetMessageCallback(IRkPlayerMessageCallback* callback) { m_messageCallback = callback; }
  void SetVideoFrameCallback(IRkVideoFrameCallback* callback) { m_hostVideoCallback = callback; }
  void SetSubtitleFrameCallback(IRkSubtitleFrameCallback* callback) { m_hostSubtitleCallback = callback; }
  IRkVideoFrameCallback* videoFrameCallback() const { return m_hostVideoCallback; }
  IRkSubtitleFrameCallback* subtitleFrameCallback() const { return m_hostSubtitleCallback; }

  // The device of the current window, for the core player's decoder; it
  // stays valid until the next SetWindow or the manager's end.
  IRkVideoDevice* videoDevice();

  // Runs `op` with the renderer (null when there is none) while no other
  // thread can paint, replace or release it.
  template <class Op>
  auto withRenderer(Op&& op) {
    std::lock_guard guard(m_rendererLock);
    return op(m_renderer.get());
  }

  // For tests: the device types SetWindow tries, in order, and the present
  // thread's frame period.
  std::vector<int> deviceTypes();
  int framePeriodMs() const { return 1000 / m_fps; }

 private:
  class SubtitleSink;

  std::unique_ptr<IRkVideoDevice> MakeDevice(uint32_t window);
  IRkVideoDevice* MakeD3D11Device(uint32_t window, int* hdrOutput);
  // Renderer guard held.
  bool CreateRenderLocked();
  void UpdateLayer(int index, RkFrame* frame);
  void WorkThread();

  support::Clock& m_clock;
  std::mutex m_rendererLock;  // the device and the renderer
  std::unique_ptr<IRkVideoDevice> m_device;
  std::unique_ptr<IRkWindowsVideoRender> m_renderer;
  std::atomic<IRkVideoFrameCallback*> m_hostVideoCallback{nullptr};
  std::atomic<IRkSubtitleFrameCallback*> m_hostSubtitleCallback{nullptr};
  std::unique_ptr<SubtitleSink> m_subtitleSink;
  std::mutex m_typesLock;
  std::atomic<int> m_renderType{-2};
  std::vector<int> m_deviceTypes;
  std::atomic<int> m_adapter{0};
  std::atomic<int> m_fps{25};
  std::atomic<bool> m_presentAlways{true};
  std::atomic<IRkPlayerMessageCallback*> m_messageCallback{nullptr};
  std::atomic<bool> m_firstFrameSent{false};

  std::mutex m_lock;  // the flags below and the present loop; taken before the renderer guard
  std::condition_variable m_cond;
  bool m_stop = false;
  bool m_paused = false;
  int m_wakeRequests = 0;  // RePaint / Start calls not yet answered by a paint while paused
  std::thread m_thread;
};
