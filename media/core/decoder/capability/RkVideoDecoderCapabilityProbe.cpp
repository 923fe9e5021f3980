/*
 * Keeps the one capability probe of the process and puts questions to it. Each query filters the
 * decoder type first, then fetches the current probe and calls it after the lock is released.
 */
#include "media/core/decoder/capability/RkVideoDecoderCapabilityProbe.h"

#include <mutex>

#include "media/core/utils/RkDecoderType.h"
#include "media/core/utils/RkErrorCode.h"

namespace {

// No hardware decoder here: nothing is known to be decodable.
class UnsupportedProbe : public IRkVideoDecoderCapabilityProbe {
 public:
  RkVideoMaxCapabilityMap getDecoderMaxCapabilityMap(int32_t) override { return {}; }
  int32_t getHwMaxFrameRate(int32_t, int32_t, int32_t, int32_t) override { return 0; }
};

// Both globals have constexpr constructors, so they are ready before another file's static
// initializer installs a probe through the setter.
std::mutex g_probeMutex;
std::shared_ptr<IRkVideoDecoderCapabilityProbe> g_probe;

// Returns a shared copy, so a probe replaced by another thread stays alive until the running call
// ends. A null slot is refilled here, which is how installing null brings back the unsupported
// answer.
std::shared_ptr<IRkVideoDecoderCapabilityProbe> currentProbe() {
  std::lock_guard<std::mutex> lock(g_probeMutex);
  if (!g_probe) g_probe = std::make_shared<UnsupportedProbe>();
  return g_probe;
}

}  // namespace

void rkSetVideoDecoderCapabilityProbe(std::shared_ptr<IRkVideoDecoderCapabilityProbe> probe) {
  std::lock_guard<std::mutex> lock(g_probeMutex);
  g_probe = std::move(probe);
}

int32_t rkProbeVideoMaxCapabilityMap(int32_t decoderType, RkVideoMaxCapabilityMap* map) {
  if (decoderType != RK_VIDEO_DECODER_FFMPEG && decoderType != RK_VIDEO_DECODER_DXVA2 &&
      decoderType != RK_VIDEO_DECODER_D3D11) {
    return RK_ERROR_GENERAL_FAILED;
  }
  *map = currentProbe()->getDecoderMaxCapabilityMap(decoderType);
  return RK_OK;
}

int32_t rkGetVideoMaxFrameRate(int32_t decoderType, int32_t codecId, int32_t width, int32_t height) {
  if (decoderType == RK_VIDEO_DECODER_DXVA2 || decoderType == RK_VIDEO_DECODER_D3D11) {
    return currentProbe()->getHwMaxFrameRate(decoderType, codecId, width, height);
  }
  return 30;
}
