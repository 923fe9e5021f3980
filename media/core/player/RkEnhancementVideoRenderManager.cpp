/*
 * Turns incoming frames into a painted window along two paths that meet at the renderer. The frame
 * callbacks call the host first and then store the frame in a layer, while the present thread
 * paints at the set rate. SetWindow supplies the device and renderer both depend on; before it,
 * frames reach the host but no layer. The list of renderer types is read when SetWindow makes a
 * device, so SetRenderType belongs before it.
 */
#include "media/core/player/RkEnhancementVideoRenderManager.h"

#include <new>
#include <utility>

#include "media/core/device/RkDX11RendererExports.h"
#include "media/core/device/RkModuleCache.h"
#include "media/core/player/IRkPlayerMessageCallback.h"
#include "media/core/player/RkPlayerResultTables.h"
#include "media/core/renderer/RkRendererType.h"
#include "media/core/renderer/video/backend/IRkVideoLayer.h"
#include "media/core/renderer/video/d3d9/RkVideoDeviceD3D9.h"
#include "media/core/renderer/video/d3d9/RkWindowsVideoRenderD3D9.h"
#include "media/core/renderer/video/gdi/RkVideoDeviceGDI.h"
#include "media/core/renderer/video/gdi/RkWindowsVideoRenderGDI.h"
#include "media/core/utils/RkCoreLog.h"

namespace {
constexpr const char* kRenderManagerTag = "RkPlayerCore.RkEnhancementVideoRenderManager";
constexpr int kRenderTypeAutomatic = -2;
constexpr int kVideoLayer = 0;
constexpr int kSubtitleLayer = 1;
constexpr int kDefaultFps = 25;
constexpr int kMaxFps = 60;
// Used before the first paint and after a paint that took its whole period. The wait also releases
// m_lock, which the loop holds while painting, so other threads get a turn.
constexpr int64_t kShortWaitMs = 5;
}  // namespace

// The core player's subtitle frame callback: everything goes to the manager.
class RkEnhancementVideoRenderManager::SubtitleSink : public IRkSubtitleFrameCallback {
 public:
  explicit SubtitleSink(RkEnhancementVideoRenderManager& manager) : m_manager(manager) {}
  void onSubtitleRkFrame(RkFrame* frame, int32_t index, int32_t flags) override {
    m_manager.onSubtitleRkFrame(frame, index, flags);
  }

 private:
  // The manager owns the sink, so this reference holds for the sink's whole life; the core player
  // must let go of the sink before the manager ends.
  RkEnhancementVideoRenderManager& m_manager;
};

RkEnhancementVideoRenderManager::RkEnhancementVideoRenderManager(support::Clock& clock)
    : m_clock(clock),
      m_subtitleSink(std::make_unique<SubtitleSink>(*this)),
      m_deviceTypes{RK_VIDEO_RENDERER_D3D9, RK_VIDEO_RENDERER_D3D11, RK_VIDEO_RENDERER_GDI} {}

RkEnhancementVideoRenderManager::~RkEnhancementVideoRenderManager() {
  {
    std::lock_guard lock(m_lock);
    m_stop = true;
    m_cond.notify_all();
  }
  // Joined with m_lock released, since the loop needs that lock to see m_stop and leave.
  if (m_thread.joinable()) m_thread.join();
  // The renderer draws with the device: it goes first.
  m_renderer.reset();
  m_device.reset();
  m_subtitleSink.reset();
}

IRkSubtitleFrameCallback* RkEnhancementVideoRenderManager::subtitleSink() { return m_subtitleSink.get(); }

void RkEnhancementVideoRenderManager::SetRenderType(int type) {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, kRenderManagerTag, "SetRenderType : %d", type);
  std::lock_guard lock(m_typesLock);
  switch (type) {
    case kRenderTypeAutomatic:
      m_deviceTypes = {RK_VIDEO_RENDERER_D3D9, RK_VIDEO_RENDERER_D3D11, RK_VIDEO_RENDERER_GDI};
      break;
    case RK_VIDEO_RENDERER_GDI: m_deviceTypes = {RK_VIDEO_RENDERER_GDI}; break;
    case RK_VIDEO_RENDERER_D3D9:
    case RK_VIDEO_RENDERER_D3D11:
    // GDI follows as the fallback. For RK_RENDERER_NONE the first entry matches no case in
    // MakeDevice, so a GDI device is made, and SetWindow then gives it no renderer.
    case RK_RENDERER_NONE: m_deviceTypes = {type, RK_VIDEO_RENDERER_GDI}; break;
    default: return;
  }
  m_renderType = type;
}

std::vector<int> RkEnhancementVideoRenderManager::deviceTypes() {
  std::lock_guard lock(m_typesLock);
  return m_deviceTypes;
}

void RkEnhancementVideoRenderManager::SetFPS(unsigned fps) {
  // The result lies between 1 and 60, which lets framePeriodMs and the present loop divide by
  // m_fps without a test.
  const int value = fps == 0 ? kDefaultFps : fps > unsigned(kMaxFps) ? kMaxFps : static_cast<int>(fps);
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, kRenderManagerTag, "SetFPS: %d", value);
  m_fps = value;
}

IRkVideoDevice* RkEnhancementVideoRenderManager::MakeD3D11Device(uint32_t window, int* hdrOutput) {
  // The cache loads the library once for the process and guards the first
  // fill against two managers reaching it at once.
  RkModuleCache& cache = rkDX11RendererModuleCache();
  // A library or symbol that cannot be found gives null, and MakeDevice moves on to the next type
  // in its list.
  if (!cache.module()) return nullptr;
  auto create = reinterpret_cast<RkCreateDeviceFn>(cache.symbol("CreateDevice", false));
  if (!create) return nullptr;
  return create(window, m_adapter, hdrOutput);
}

std::unique_ptr<IRkVideoDevice> RkEnhancementVideoRenderManager::MakeDevice(uint32_t window) {
  const std::vector<int> types = deviceTypes();
  const bool automatic = m_renderType == kRenderTypeAutomatic;
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, kRenderManagerTag, "CreateDevice render_type_vector_ size : %d",
              static_cast<int>(types.size()));
  // In automatic mode an SDR Direct3D 11 device is held back for the GDI step,
  // so that Direct3D 11 is taken whether or not its output is HDR10.
  std::unique_ptr<IRkVideoDevice> heldD3D11;
  std::unique_ptr<IRkVideoDevice> device;
  for (int type : types) {
    if (device) break;
    switch (type) {
      case RK_VIDEO_RENDERER_D3D9: {
        RK_CORE_LOG(RK_LOG_LEVEL_INFO, kRenderManagerTag, "try new RkVideoDeviceD3D9");
        auto d3d9 = std::make_unique<RkVideoDeviceD3D9>(window, m_adapter);
        if (d3d9->createDeviceManager()) device = std::move(d3d9);
        break;
      }
      case RK_VIDEO_RENDERER_D3D11: {
        RK_CORE_LOG(RK_LOG_LEVEL_INFO, kRenderManagerTag, "try new RkVideoDeviceD3D11");
        int hdrOutput = 0;
        std::unique_ptr<IRkVideoDevice> d3d11(MakeD3D11Device(window, &hdrOutput));
        // Automatic mode after Direct3D 9 failed: with hdrOutput 1 the device is taken here and
        // the loop ends; with 0 it is held, and the GDI step uses it instead of making a GDI
        // device. When Direct3D 11 was set explicitly, hdrOutput plays no part.
        if (d3d11 && automatic && hdrOutput == 0) {
          heldD3D11 = std::move(d3d11);
        } else {
          device = std::move(d3d11);
        }
        break;
      }
      case RK_VIDEO_RENDERER_GDI:
        RK_CORE_LOG(RK_LOG_LEVEL_INFO, kRenderManagerTag, "RK_VIDEO_RENDERER_GDI");
        if (heldD3D11) {
          RK_CORE_LOG(RK_LOG_LEVEL_INFO, kRenderManagerTag, "using d3d11_copy_ptr");
          device = std::move(heldD3D11);
        } else {
          RK_CORE_LOG(RK_LOG_LEVEL_INFO, kRenderManagerTag, "try new RkVideoDeviceGDI");
          device = std::make_unique<RkVideoDeviceGDI>(window);
        }
        break;
      default: break;
    }
  }
  if (!device) device = std::move(heldD3D11);
  return device;
}

bool RkEnhancementVideoRenderManager::SetWindow(uint32_t window) {
  // Made before the renderer guard is taken, so the old window can still be painted meanwhile, and
  // a failure leaves the earlier device and renderer in place.
  std::unique_ptr<IRkVideoDevice> device = MakeDevice(window);
  if (!device) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kRenderManagerTag, "CreateDevice failed");
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kRenderManagerTag, "CreateDevice failed, HWND: 0x%08X", window);
    return false;
  }
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, kRenderManagerTag, "CreateDevice successful");
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, kRenderManagerTag, "CreateDevice successful, HWND: 0x%08X", window);
  // The earlier renderer and device leave under the guard, so no paint, frame
  // or presenter operation meets them half replaced; they are released after
  // it, the renderer first, as it draws with its device.
  std::unique_ptr<IRkWindowsVideoRender> oldRenderer;
  std::unique_ptr<IRkVideoDevice> oldDevice;
  bool result = true;
  {
    std::lock_guard guard(m_rendererLock);
    oldRenderer = std::move(m_renderer);
    oldDevice = std::exchange(m_device, std::move(device));
    if (m_renderType == RK_RENDERER_NONE) {
      RK_CORE_LOG(RK_LOG_LEVEL_INFO, kRenderManagerTag, "render_type_ is RK_RENDERER_NONE, return true.");
    } else {
      // A failure returns false but keeps the new device, so the present thread can try again to
      // make the renderer in a later round.
      result = CreateRenderLocked();
      if (result) {
        RK_CORE_LOG(RK_LOG_LEVEL_INFO, kRenderManagerTag, "CreateRender successful, HWND: 0x%08X", window);
      } else {
        RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kRenderManagerTag, "CreateRender failed, HWND: 0x%08X", window);
      }
    }
  }
  oldRenderer.reset();
  oldDevice.reset();
  return result;
}

IRkVideoDevice* RkEnhancementVideoRenderManager::videoDevice() {
  std::lock_guard guard(m_rendererLock);
  return m_device.get();
}

bool RkEnhancementVideoRenderManager::CreateRenderLocked() {
  if (!m_device) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kRenderManagerTag, "video_device_ptr_ is nullptr");
    return false;
  }
  if (m_renderType == RK_RENDERER_NONE) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kRenderManagerTag, "render_type_ is RK_RENDERER_NONE, do'nt call CreateRender");
    return false;
  }
  const int deviceType = m_device->GetDeviceType();
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, kRenderManagerTag, "CreateRender, type : %d", deviceType);
  const bool presentAlways = m_presentAlways;
  // Both callers arrive with m_renderer empty, so a failed allocation, a missing symbol and an
  // unknown device type all show up as null in the test after the switch.
  switch (deviceType) {
    case RK_VIDEO_DEVICE_D3D9:
      m_renderer.reset(new (std::nothrow) RkWindowsVideoRenderD3D9(m_device.get(), presentAlways));
      break;
    case RK_VIDEO_DEVICE_D3D11: {
      auto create = reinterpret_cast<RkCreateRenderFn>(rkDX11RendererModuleCache().symbol("CreateRender", false));
      if (create) m_renderer.reset(create(m_device.get(), presentAlways ? 1 : 0));
      break;
    }
    case RK_VIDEO_DEVICE_GDI:
      m_renderer.reset(new (std::nothrow) RkWindowsVideoRenderGDI(m_device.get(), presentAlways));
      break;
    default: break;
  }
  if (!m_renderer) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kRenderManagerTag, "CreateRender failed, type : %d", m_renderType.load());
    return false;
  }
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, kRenderManagerTag, "CreateRender successful");
  return true;
}

bool RkEnhancementVideoRenderManager::StartRenderThread() {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, kRenderManagerTag, "StartRenderThread");
  std::lock_guard lock(m_lock);
  // The thread stays joinable until the destructor joins it, so this test allows one thread per
  // manager; m_lock keeps two callers from both passing it.
  if (!m_thread.joinable()) m_thread = std::thread(&RkEnhancementVideoRenderManager::WorkThread, this);
  return true;
}

void RkEnhancementVideoRenderManager::Start() {
  std::lock_guard lock(m_lock);
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, kRenderManagerTag, "Start");
  m_paused = false;
  // Counted as well as signalled, so a Start that finds no waiter is remembered and the next round
  // skips its wait.
  ++m_wakeRequests;
  m_cond.notify_all();
}

void RkEnhancementVideoRenderManager::Pause() {
  std::lock_guard lock(m_lock);
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, kRenderManagerTag, "Pause");
  // Needs no signal: a timed wait already under way ends in one more paint, and the round after it
  // waits as paused.
  m_paused = true;
}

bool RkEnhancementVideoRenderManager::RePaint() {
  std::lock_guard lock(m_lock);
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, kRenderManagerTag, "RePaint");
  ++m_wakeRequests;
  m_cond.notify_all();
  return true;
}

void RkEnhancementVideoRenderManager::WorkThread() {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, kRenderManagerTag, "enter work thread loop");
  int64_t waitMs = kShortWaitMs;
  for (;;) {
    // Held for the whole round except while waiting, so Start, Pause and RePaint block during a
    // paint. The renderer guard is taken inside it; an operation run through withRenderer must
    // therefore not call those three, or the two threads could deadlock.
    std::unique_lock lock(m_lock);
    // The end may have come while the last paint ran: its signal found no waiter.
    if (m_stop) break;
    if (m_paused) {
      // While paused only RePaint, Start or the end wake the loop (each once).
      m_cond.wait(lock, [this] { return m_stop || m_wakeRequests > 0 || !m_paused; });
    } else if (m_wakeRequests == 0) {
      // A RePaint or Start that came while the last paint ran found no
      // waiter: it is served now, not a period later.
      m_clock.waitUntil(m_cond, lock, m_clock.nowUs() + waitMs * 1000);
    }
    // One paint answers all requests made so far, so three RePaint calls during one wait cost a
    // single paint.
    m_wakeRequests = 0;
    if (m_stop) break;
    const int64_t startUs = m_clock.nowUs();
    {
      std::lock_guard guard(m_rendererLock);
      if (m_renderer) {
        m_renderer->Paint();
      } else {
        // Makes the renderer only; its first paint comes in the next round.
        CreateRenderLocked();
      }
    }
    const int64_t elapsedMs = (m_clock.nowUs() - startUs) / 1000;
    const int64_t periodMs = 1000 / m_fps;
    // At 25 frames a second the period is 40 ms: a 12 ms paint is followed by a wait of 28 ms, a
    // 45 ms paint by one of 5 ms. m_fps is read anew each round, so SetFPS needs no restart.
    waitMs = elapsedMs < periodMs ? periodMs - elapsedMs : kShortWaitMs;
  }
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, kRenderManagerTag, "leave work thread loop");
}

void RkEnhancementVideoRenderManager::UpdateLayer(int index, RkFrame* frame) {
  std::lock_guard guard(m_rendererLock);
  if (!m_renderer) return;
  // Looked up for each frame rather than remembered, because SetWindow may have replaced the
  // renderer since the last one.
  IRkVideoLayer* layer = m_renderer->GetLayer(index);
  if (!layer) {
    layer = m_renderer->CreateLayer(index);
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, kRenderManagerTag,
                index == kVideoLayer ? "create video layer : 0x%08X" : "create subtitle layer : 0x%08X",
                static_cast<unsigned>(reinterpret_cast<uintptr_t>(layer)));
    if (!layer) return;
    // Set only when the layer is made here, so later frames do not override a blend setting
    // changed since.
    if (index == kSubtitleLayer) layer->SetBlend(true);
  }
  layer->UpdateData(frame);
}

void RkEnhancementVideoRenderManager::onRkFrame(RkFrame* frame, int32_t index, int32_t flags) {
  // Copied once, so the pointer tested is the one called even if SetMessageCallback changes it
  // meanwhile.
  IRkPlayerMessageCallback* messages = m_messageCallback;
  // The flag is touched only when a callback is set, so one registered after the first frames
  // still gets the message, once per manager. It goes out when the frame arrives, before it is
  // painted.
  if (messages && !m_firstFrameSent.exchange(true)) messages->onInfoLong(INFO_LONG0_FIRST_VIDEO_FRAME_RENDERED, 0, 0);
  // The host's callback runs before the renderer guard is taken: it may call
  // the presenter's operations.
  if (IRkVideoFrameCallback* host = m_hostVideoCallback) host->onRkFrame(frame, index, flags);
  UpdateLayer(kVideoLayer, frame);
}

void RkEnhancementVideoRenderManager::onSubtitleRkFrame(RkFrame* frame, int32_t index, int32_t flags) {
  // Called with neither lock held, as for video frames; UpdateLayer takes the renderer guard only
  // afterwards.
  if (IRkSubtitleFrameCallback* host = m_hostSubtitleCallback) host->onSubtitleRkFrame(frame, index, flags);
  UpdateLayer(kSubtitleLayer, frame);
}
