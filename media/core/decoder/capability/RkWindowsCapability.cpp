/*
 * Checks the adapter through Direct3D 11 and Direct3D 9 and answers decoding questions from the
 * stored results. A static initializer registers a small forwarding probe, and its first question
 * creates the process-wide object, whose constructor runs both checks. After that, capability bits
 * become a resolution level, the level a picture size, and the size a pixel limit, which the
 * frame-rate answer compares with the requested picture.
 */
#include "media/core/decoder/capability/RkWindowsCapability.h"

#include <algorithm>
#include <mutex>

#include "media/core/decoder/capability/IRkCapabilityD3D.h"
#include "media/core/decoder/capability/RkCapabilityD3D9.h"
#include "media/core/decoder/capability/RkVideoDecoderCapabilityProbe.h"
#include "media/core/device/RkDX11RendererExports.h"
#include "media/core/device/RkModuleCache.h"
#include "media/core/utils/RkCoreLog.h"
#include "media/core/utils/RkDecoderType.h"
#include "media/core/utils/RkErrorCode.h"
#include "media/core/utils/RkMediaEnums.h"
#include "platform/window/Window.h"

namespace {
constexpr const char* kWindowsCapabilityTag = "RkCapability";
// The answer for a picture that fits. The map constant below is written into every map entry
// instead, even one whose pixel limit is 0.
constexpr uint8_t kHwFrameRate = 30;
constexpr int32_t kMapFrameRate = 30;

std::unique_ptr<IRkCapabilityD3D> makeD3D11Probe() {
  RkModuleCache& library = rkDX11RendererModuleCache();
  if (!library.module()) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kWindowsCapabilityTag, "Load RkDX11Renderer.dll failed");
    return nullptr;
  }
  // A missing export and a factory that returns null both end in the same log line and an empty
  // pointer, which the check treats as a failed probe. A probe that was created is owned by the
  // returned unique_ptr.
  auto create = reinterpret_cast<RkCreateCapabilityD3D11Fn>(library.symbol("CreateCapabilityD3D11", true));
  IRkCapabilityD3D* probe = create ? create() : nullptr;
  if (!probe) RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kWindowsCapabilityTag, "CreateCapabilityD3D11 failed");
  return std::unique_ptr<IRkCapabilityD3D>(probe);
}

std::unique_ptr<IRkCapabilityD3D> makeD3D9Probe() { return std::make_unique<RkCapabilityD3D9>(); }

// The process-wide object and the once-flag that guards its first use. A
// test swaps the whole holder for a fresh one.
struct InstanceHolder {
  explicit InstanceHolder(RkWindowsCapability::Probes p) : probes(std::move(p)) {}
  std::once_flag once;
  RkWindowsCapability::Probes probes;
  std::unique_ptr<RkWindowsCapability> capability;
};

// The mutex and the slot are function-local statics, built on first use, so they work even when a
// static initializer of another file asks first.
std::mutex& holderMutex() {
  static std::mutex mutex;
  return mutex;
}
std::shared_ptr<InstanceHolder>& holderSlot() {
  static std::shared_ptr<InstanceHolder> slot;
  return slot;
}
// The lock covers only the choice of holder. Threads that arrive together get the same holder and
// then meet at its once-flag, so the slow device checks run without this mutex held.
std::shared_ptr<InstanceHolder> currentHolder() {
  std::lock_guard<std::mutex> lock(holderMutex());
  if (!holderSlot()) holderSlot() = std::make_shared<InstanceHolder>(RkWindowsCapability::defaultProbes());
  return holderSlot();
}

int windowsCapabilityLevelFor(bool known, int level) { return known ? level : 0; }

// Answers the codec capability registry from the process-wide object,
// probing on the first question only.
class WindowsCapabilityProbe : public IRkVideoDecoderCapabilityProbe {
 public:
  RkVideoMaxCapabilityMap getDecoderMaxCapabilityMap(int32_t decoderType) override {
    return RkWindowsCapability::getInstance().getDecoderMaxCapabilityMap(decoderType);
  }
  int32_t getHwMaxFrameRate(int32_t decoderType, int32_t codecId, int32_t width, int32_t height) override {
    return RkWindowsCapability::getInstance().getHwMaxFrameRate(decoderType, codecId, width, height);
  }
};

// Installed when the core is loaded; nothing is probed until asked.
const bool kProbeRegistered = (rkSetVideoDecoderCapabilityProbe(std::make_shared<WindowsCapabilityProbe>()), true);
}  // namespace

RkWindowsCapability::Probes RkWindowsCapability::defaultProbes() {
  return Probes{&makeD3D11Probe, &makeD3D9Probe, platform::window::GetDesktopWindow()};
}

RkWindowsCapability& RkWindowsCapability::getInstance() {
  (void)kProbeRegistered;
  // The local shared_ptr keeps the holder and its once-flag alive during the checks, even if the
  // slot is swapped meanwhile. If the constructor throws, the flag stays unset and the next call
  // tries again.
  std::shared_ptr<InstanceHolder> holder = currentHolder();
  std::call_once(holder->once, [&] { holder->capability = std::make_unique<RkWindowsCapability>(holder->probes); });
  return *holder->capability;
}

void RkWindowsCapability::resetInstanceForTesting(Probes probes) {
  std::lock_guard<std::mutex> lock(holderMutex());
  holderSlot() = std::make_shared<InstanceHolder>(std::move(probes));
}

const std::vector<std::u16string>& RkWindowsCapability::refusedAdapters() {
  static const std::vector<std::u16string> list = {u"NVIDIA GeForce GT 730", u"NVIDIA GeForce GT 750M",
                                                   u"NVIDIA GeForce GTX 960M", u"NVIDIA GeForce GTX 760"};
  return list;
}

void RkWindowsCapability::getResolutionOfLevel(int level, int32_t* width, int32_t* height) {
  static const int32_t sizes[][2] = {{0, 0}, {640, 480}, {960, 540}, {1280, 720}, {1920, 1080}, {4096, 2160}};
  // Tested before the table is indexed, so a negative or too large level yields 0 by 0. Level 4
  // gives 1920 by 1080, level 5 gives 4096 by 2160.
  const bool known = level >= 0 && level <= 5;
  *width = known ? sizes[level][0] : 0;
  *height = known ? sizes[level][1] : 0;
}

// The window is stored before the body runs because both checks pass it to their probe. The checks
// are independent: if the first fails, its fields keep their initial zeros and the second still
// runs.
RkWindowsCapability::RkWindowsCapability(const Probes& probes) : window_(probes.window) {
  check(probes.d3d11, "CapabilityD3D11 TryResetDevice failed", &d3d11Caps_, &d3d11Hdr_, &d3d11Adapter_,
        &d3d11Refused_);
  check(probes.d3d9, "CapabilityD3D9 TryResetDevice failed", &d3d9Caps_, &d3d9Hdr_, &d3d9Adapter_, &d3d9Refused_);
}

bool RkWindowsCapability::check(const ProbeMaker& maker, const char* resetFailure, int* caps, int* hdr,
                                std::u16string* adapter, bool* refused) {
  std::unique_ptr<IRkCapabilityD3D> probe = maker ? maker() : nullptr;
  if (!probe) return false;
  // The order matters: the window is set before the device is reset, and capabilities are read
  // only after the reset has returned 0. The outputs are written only past that point, so a
  // failure leaves them untouched.
  probe->SetWindow(window_);
  if (probe->TryResetDevice() != 0) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kWindowsCapabilityTag, "%s", resetFailure);
    return false;
  }
  *caps = probe->GetDecodeCaps();
  *hdr = probe->GetHdrCaps();
  *adapter = probe->GetAdapterInfo();
  // The whole adapter name must be equal to a list entry; a longer name that merely begins with
  // one is not refused.
  const auto& refusedList = refusedAdapters();
  *refused = std::find(refusedList.begin(), refusedList.end(), *adapter) != refusedList.end();
  return true;
}

// The software types get fixed levels for HEVC and H.264 and none for VP9. The hardware types use
// the bits of their own check, and a refused adapter leaves all levels at 0.
RkVideoMaxCapabilityMap RkWindowsCapability::getDecoderMaxCapabilityMap(int32_t decoderType) const {
  int hevc = 0, h264 = 0, vp9 = 0;
  if (decoderType == RK_VIDEO_DECODER_FFMPEG || decoderType == RK_VIDEO_DECODER_STANDALONE) {
    hevc = 4;
    h264 = 4;
  } else if (decoderType == RK_VIDEO_DECODER_DXVA2 || decoderType == RK_VIDEO_DECODER_D3D11) {
    const bool d3d9 = decoderType == RK_VIDEO_DECODER_DXVA2;
    const int bits = d3d9 ? d3d9Caps_ : d3d11Caps_;
    const bool refused = d3d9 ? d3d9Refused_ : d3d11Refused_;
    if (!refused) {
      // One bit of the mask is enough for level 5, so an adapter with only HEVC Main gets the same
      // limit as one that also has Main10.
      hevc = windowsCapabilityLevelFor(bits & (RK_HW_DECODE_CAPS_HEVC_MAIN | RK_HW_DECODE_CAPS_HEVC_MAIN10), 5);
      h264 = windowsCapabilityLevelFor(bits & RK_HW_DECODE_CAPS_H264, 5);
      vp9 = windowsCapabilityLevelFor(bits & (RK_HW_DECODE_CAPS_VP9_PROFILE0 | RK_HW_DECODE_CAPS_VP9_10BIT_PROFILE2),
                                      5);
    }
  }
  RkVideoMaxCapabilityMap map;
  const std::pair<int32_t, int> entries[] = {{RK_CODEC_ID_HEVC, hevc}, {RK_CODEC_ID_H264, h264}, {RK_CODEC_ID_VP9, vp9}};
  // Each of the three codecs gets an entry, also at level 0 or for an unknown decoder type, so an
  // unsupported codec shows as a limit of 0 pixels rather than as a missing key.
  for (const auto& [codec, level] : entries) {
    int32_t width = 0, height = 0;
    getResolutionOfLevel(level, &width, &height);
    RkVideoMaxCapability capability;
    // The largest product, 4096 x 2160 = 8847360, fits easily in 32 bits.
    capability.maxPixels = width * height;
    capability.maxFrameRate = kMapFrameRate;
    map[codec] = capability;
  }
  return map;
}

uint8_t RkWindowsCapability::getHwMaxFrameRate(int32_t decoderType, int32_t codecId, int32_t width,
                                               int32_t height) const {
  const RkVideoMaxCapabilityMap map = getDecoderMaxCapabilityMap(decoderType);
  auto it = map.find(codecId);
  if (it == map.end()) return 0;
  // In 64 bits: a damaged size must not overflow into a small product.
  const int64_t pixels = static_cast<int64_t>(width) * height;
  // Only the area counts, not the single sides: with a limit of 8847360, a 2160 by 4096 portrait
  // picture passes, while 4096 by 2176 needs 8912896 pixels and gets 0.
  return it->second.maxPixels >= pixels ? kHwFrameRate : 0;
}
