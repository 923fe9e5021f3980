/*
 * Keeps private copies of up to three codec parameter records and replaces them through one shared
 * helper. Copying a wrapper duplicates the records and the extra values but shares the DRM
 * manager, so the destructor frees the records and just drops its reference to the manager.
 */
#include "media/core/utils/RkCodecParametersWrapper.h"

#include "media/core/utils/RkCoreLog.h"

namespace {

constexpr const char* kCodecParametersWrapperTag = "RkCodecParametersWrapper";

void assign(RkCodecParameters*& owned, const RkCodecParameters* params) {
  if (!params) {
    rkCodecParametersFree(&owned);
    return;
  }
  // The caller may pass this wrapper's own record, which needs no copy onto itself.
  if (owned == params) return;
  if (!owned) owned = rkCodecParametersAlloc();
  if (owned) rkCodecParametersCopy(owned, params);
}

}  // namespace

RkCodecParametersWrapper::RkCodecParametersWrapper() { RK_CORE_LOG(RK_LOG_LEVEL_INFO, kCodecParametersWrapperTag,
                                                                   "Constructor."); }

RkCodecParametersWrapper::RkCodecParametersWrapper(const RkCodecParametersWrapper& other) {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, kCodecParametersWrapperTag, "Copy Constructor.");
  copyFrom(other);
}

RkCodecParametersWrapper::~RkCodecParametersWrapper() {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, kCodecParametersWrapperTag, "Destructor, audioCodecParams:%p, videoCodecParams:%p.",
              static_cast<void*>(audioParams),
              static_cast<void*>(videoParams));
  rkCodecParametersFree(&audioParams);
  rkCodecParametersFree(&videoParams);
  rkCodecParametersFree(&subtitleParams);
  drmManager.reset();
}

void RkCodecParametersWrapper::setAudioCodecParams(const RkCodecParameters* params) { assign(audioParams, params); }
void RkCodecParametersWrapper::setVideoCodecParams(const RkCodecParameters* params) { assign(videoParams, params); }
void RkCodecParametersWrapper::setSubtitleCodecParams(const RkCodecParameters* params) {
  assign(subtitleParams, params);
}

void RkCodecParametersWrapper::copyFrom(const RkCodecParametersWrapper& other) {
  if (&other == this) return;
  extraInfos = other.extraInfos;
  drmManager = other.drmManager;
  // Going through the setters gives each wrapper its own records; copied pointers would be freed
  // by both destructors. A record that is null in `other` is also freed here.
  setAudioCodecParams(other.audioParams);
  setVideoCodecParams(other.videoParams);
  setSubtitleCodecParams(other.subtitleParams);
}
