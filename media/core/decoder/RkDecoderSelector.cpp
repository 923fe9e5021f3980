/*
 * Picks decoder types for a stream and opens them in turn until one works. A list comes from the
 * configured types or the recommended ones, and `initDecoderFromStrategy` takes types off its
 * front, passing each to `createAndOpenDecoder`. Restarting and falling back both end in that same
 * walk, so they share `strategyList_`, `currentType_` and `decoder_`. The hooks supply what
 * differs between audio and video: media type, preferences, low-level configs and the error for
 * having no decoder.
 */
#include "media/core/decoder/RkDecoderSelector.h"

#include "media/core/decoder/IRkTrackDecoderEventCallback.h"
#include "media/core/utils/RkCoreLog.h"
#include "media/core/utils/RkDecoderType.h"
#include "media/core/utils/RkErrorCode.h"
#include "media/core/utils/RkMediaEnums.h"
#include "media/core/utils/RkMediaRecords.h"

int32_t RkDecoderSelector::Hooks::noDecoderError() { return RK_ERROR_GENERAL_NOT_SUPPORTED; }

RkDecoderSelector::RkDecoderSelector(std::string tag, Hooks& hooks) : tag_(std::move(tag)), hooks_(hooks) {}

RkDecoderSelector::~RkDecoderSelector() { closeAndReleaseDecoder(); }

RkDecoderTypeList RkDecoderSelector::listFor(const RkCodecParameters* params,
                                             const RkDecoderStrategyCriteria& criteria,
                                             const RkTrackDecoderConfig& config) {
  const bool video = hooks_.selectorMediaType() == RK_MEDIA_TYPE_VIDEO;
  const std::vector<int32_t> configured = hooks_.configDecoderTypeList(config);
  // Only an empty preference falls back to the recommended list. If types are configured but none
  // is supported, the result is an empty list, and the walk then ends with the no-decoder error.
  if (configured.empty())
    return video ? RkDecoderStrategy::getRecommendedVideoDecoderTypeList(params, criteria)
                 : RkDecoderStrategy::getRecommendedAudioDecoderTypeList(params, criteria);
  RkDecoderTypeList list;
  for (size_t i = 0; i < configured.size(); ++i) {
    const int32_t type = configured[i];
    const bool supported = video ? RkDecoderStrategy::isVideoDecoderTypeSupported(type, params, criteria)
                                 : RkDecoderStrategy::isAudioDecoderTypeSupported(type, params, criteria);
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag_.c_str(), "Config decoder type[%d]:%s, support:%s.", static_cast<int>(i),
                decoderTypeToString(type), supported ? "true" : "false");
    if (supported) list.push_back(type);
  }
  return list;
}

RkDecoderTypeList RkDecoderSelector::getDecoderStrategy(const RkDecCodecParamsHolder& holder,
                                                        const RkTrackDecoderConfig& config) {
  if (!holder.codecParameters) return {};
  const RkDecoderStrategyCriteria criteria{holder.extraInfos.rotation, holder.drmType(), holder.hdrType};
  return listFor(holder.codecParameters, criteria, config);
}

int RkDecoderSelector::closeAndReleaseDecoder() {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag_.c_str(), "Close and release decoder.");
  if (decoder_) {
    decoder_->close();
    decoder_.reset();
  }
  return RK_OK;
}

int RkDecoderSelector::createAndOpenDecoder(int32_t type, const InitParams& params) {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag_.c_str(), "Create and open decoder, type:%s.", decoderTypeToString(type));
  // The old decoder goes first, so two are never held open here, and a failure below leaves
  // `decoder_` null.
  closeAndReleaseDecoder();
  if (!params.holder.codecParameters) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, tag_.c_str(), "Create and open decoder failed, codec params is null.");
    return RK_ERROR_GENERAL_INVALID_ARG;
  }
  std::unique_ptr<IRkDecoder> decoder(createLowLevelDecoder(type));
  if (!decoder) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, tag_.c_str(), "Create decoder failed.");
    return hooks_.noDecoderError();
  }
  // The callback and the configs are set before `open()`, so the decoder has both while opening.
  decoder->setDecoderCallback(params.events);
  const RkLowLevelDecoderConfigs configs = hooks_.lowLevelDecoderConfigs(type, params.holder, params.config);
  decoder->configure(configs);
  const int result = decoder->open();
  if (result != RK_OK) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, tag_.c_str(), "Open decoder failed:%d.", result);
    decoder->close();
    return result;
  }
  // The hook gets the same configs the decoder was opened with. It runs before `decoder_` is set,
  // so `decoder()` still returns null inside it.
  hooks_.dealWithDecOpenSuccess(params.events, params.config, configs);
  const float rate = hooks_.operateRate();
  // A rate of 0, the hook's default, means no rate is set.
  if (params.config.bEnableMediaCodecOperateRate && rate > 0.0f) {
    RkDecoderParameterValue value;
    value.floatValue = rate;
    decoder->setParameter(RK_DECODER_PARAM_OPERATE_RATE, value);
  }
  RkDecoderParameterValue level;
  level.intValue = params.referenceLevel;
  decoder->setParameter(RK_DECODER_PARAM_AUDIO_REFERENCE_LEVEL, level);
  // Ownership moves to the selector only after a successful open; on the earlier returns the local
  // pointer destroys the decoder.
  decoder_ = std::move(decoder);
  return RK_OK;
}

int RkDecoderSelector::initDecoderFromStrategy(const InitParams& params) {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag_.c_str(), "Init decoder, decoder type count:%d.",
              static_cast<int>(strategyList_.size()));
  for (size_t i = 0; i < strategyList_.size(); ++i)
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag_.c_str(), "Decoder type[%d]:%s.", static_cast<int>(i),
                decoderTypeToString(strategyList_[i]));
  if (strategyList_.empty()) return hooks_.noDecoderError();
  int result = RK_ERROR_GENERAL_FAILED;
  for (;;) {
    if (decoder_) closeAndReleaseDecoder();
    // Reached with an empty list only after at least one attempt, so `result` is the last type's
    // error.
    if (strategyList_.empty()) return result;
    const int32_t type = strategyList_.front();
    // Taken off before the attempt, so a type that fails is not tried again and the rest stays as
    // the fall-back order.
    strategyList_.pop_front();
    // Reopening the current type raises no change events. The first event comes before the
    // attempt, the second only after success.
    const bool changing = type != currentType_;
    if (changing && params.events) params.events->onDecoderTypeWillChange(currentType_, type);
    result = createAndOpenDecoder(type, params);
    if (result == RK_OK && changing) {
      RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag_.c_str(), "Current decoder type changed.(%s)=>(%s).",
                  decoderTypeToString(currentType_), decoderTypeToString(type));
      if (params.events) params.events->onDecoderTypeChanged(currentType_, type);
    }
    // Set even when opening failed, so the next event names the failed type as the old one. With
    // current -1 and list {106, 1}, if 106 fails and 1 opens, the events are will-change (-1,
    // 106), will-change (106, 1), changed (106, 1).
    currentType_ = type;
    if (result == RK_OK) return RK_OK;
  }
}

int RkDecoderSelector::applyRestartScheme(int32_t scheme, const InitParams& params) {
  if (scheme == RK_DECODER_RESTART_RE_USE_CURRENT) {
    // The current type was taken off the list when it was tried, so it is put back in front:
    // current 106 with {1} left gives {106, 1}. With -1 no type was tried yet, and the list is
    // walked as it is.
    if (currentType_ != -1) strategyList_.push_front(currentType_);
  } else if (scheme == RK_DECODER_RESTART_RE_GET_STRATEGY) {
    rebuildStrategy(params.holder, params.config);
  } else {
    return RK_OK;
  }
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag_.c_str(), "Process before read packet, restart scheme:%s.",
              rkDecoderRestartSchemeName(scheme));
  return initDecoderFromStrategy(params);
}

int RkDecoderSelector::switchToNextDecoder(int error, const InitParams& params) {
  // Returns before closing, so with no type left the running decoder stays in place.
  if (strategyList_.empty()) return error;
  closeAndReleaseDecoder();
  const int result = initDecoderFromStrategy(params);
  if (result != RK_OK) return result;
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag_.c_str(), "Restart decoder ok.");
  // Success is still reported as try again, because the new decoder has produced no frame yet.
  return RK_ERROR_GENERAL_TRY_AGAIN;
}

bool RkDecoderSelector::bDecoderSupportWithResolution(const RkDecCodecParamsHolder& current,
                                                      const RkTrackDecoderConfig& config, int32_t width,
                                                      int32_t height) {
  // The size is changed on a clone, so the parameters in use keep theirs.
  RkCodecParameters* clone = current.codecParameters ? rkCodecParametersClone(current.codecParameters) : nullptr;
  if (clone) {
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, tag_.c_str(), "bDecoderSupportWithResolution original(w:%d, h:%d), change(w:%d, h:%d).",
                clone->width, clone->height, width, height);
    clone->width = width;
    clone->height = height;
  }
  // Rotation 0 and HDR type -1 are fixed here; from the holder only the DRM type and the codec
  // parameters count.
  const RkDecoderStrategyCriteria criteria{0, current.drmType(), -1};
  const bool supported = !listFor(clone, criteria, config).empty();
  rkCodecParametersFree(&clone);
  return supported;
}
