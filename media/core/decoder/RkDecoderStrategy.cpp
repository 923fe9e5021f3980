/*
 * Chooses which decoder types may handle a stream and in what order they are tried, from the codec
 * parameters and the criteria. Each list builder starts from an ordered set of candidates and
 * keeps those that pass the matching support test. For video, the builder and the test both
 * consult the same forced list, so a direct query and the recommended list agree. No state is kept
 * between calls, and null parameters end each path before anything is read from them.
 */
#include "media/core/decoder/RkDecoderStrategy.h"

#include <algorithm>

#include "media/core/decoder/RkDecCodecParamsHolder.h"
#include "media/core/decoder/capability/RkCodecCapability.h"
#include "media/core/utils/RkCoreLog.h"
#include "media/core/utils/RkDecoderType.h"
#include "media/core/utils/RkMediaEnums.h"
#include "media/core/utils/RkMediaRecords.h"

namespace {
constexpr const char* kDecoderStrategyTag = "RkDecoderStrategy";
// Given to the capability query in place of the stream's own rate, so a stream's real frame rate
// has no effect on the answer.
constexpr int32_t kRecommendedFrameRate = 30;

// Types a stream demands whatever else is offered. No audio pass-through
// manager exists in this system, so audio demands none.
RkDecoderTypeList forcedVideoList(const RkCodecParameters& params) {
  if (params.codecId == RK_CODEC_ID_AVS3 || params.codecId == RK_CODEC_ID_AV1) return {RK_VIDEO_DECODER_FFMPEG};
  return {};
}

bool decoderStrategyListed(const RkDecoderTypeList& list, int32_t type) {
  return std::find(list.begin(), list.end(), type) != list.end();
}
}  // namespace

const char* rkDecoderRestartSchemeName(int32_t scheme) {
  switch (scheme) {
    case RK_DECODER_RESTART_NONE:
      return "NONE";
    case RK_DECODER_RESTART_TRY_NEXT:
      return "TRY_NEXT";
    case RK_DECODER_RESTART_RE_USE_CURRENT:
      return "RE_USE_CURRENT";
    case RK_DECODER_RESTART_RE_GET_STRATEGY:
      return "RE_GET_STRATEGY";
    default:
      return "UNKNOWN";
  }
}

bool RkDecoderStrategy::isAudioDecoderTypeSupported(int32_t type, const RkCodecParameters* params,
                                                    const RkDecoderStrategyCriteria&) {
  if (!params) return false;
  // FFmpeg is accepted before the capability registry is asked, so the recommended audio list is
  // {1} for any non-null parameters.
  if (type == RK_AUDIO_DECODER_FFMPEG) return true;
  if (type == RK_AUDIO_DECODER_DOLBY || type == RK_AUDIO_DECODER_STANDALONE) return false;
  return RkCodecCapability::isACodecCapabilitySupport(type, params->codecId, params->profile, params->level,
                                                      params->sampleRate, params->channels,
                                                      static_cast<int32_t>(params->bitRate));
}

bool RkDecoderStrategy::isVideoDecoderTypeSupported(int32_t type, const RkCodecParameters* params,
                                                    const RkDecoderStrategyCriteria& criteria) {
  if (!params) return false;
  const RkDecoderTypeList forced = forcedVideoList(*params);
  // The forced list outranks every rule below. For AV1 it is {101}, so 105 is refused here even
  // when the HDR type is Vivid.
  if (!forced.empty() && !decoderStrategyListed(forced, type)) return false;
  if (type == RK_VIDEO_DECODER_FFMPEG) return true;
  if (type == RK_VIDEO_DECODER_VIDEOTOOLBOX || type == RK_VIDEO_DECODER_STANDALONE) return false;
  // DXVA2 and D3D11 pass without a capability query, as their real availability shows at open. HDR
  // Vivid lets the remaining types pass too, but it comes after the two refusals above and so does
  // not lift them.
  if (type == RK_VIDEO_DECODER_DXVA2 || type == RK_VIDEO_DECODER_D3D11 || criteria.hdrType == kRkHdrTypeVivid)
    return true;
  return RkCodecCapability::isVCodecCapabilitySupport(type, params->codecId, params->width, params->height,
                                                      params->profile, params->level, kRecommendedFrameRate);
}

RkDecoderTypeList RkDecoderStrategy::getRecommendedAudioDecoderTypeList(const RkCodecParameters* params,
                                                                        const RkDecoderStrategyCriteria& criteria) {
  RkDecoderTypeList list;
  if (!params) return list;
  for (int32_t type : RkDecoderTypeList{RK_AUDIO_DECODER_FFMPEG})
    if (isAudioDecoderTypeSupported(type, params, criteria)) list.push_back(type);
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, kDecoderStrategyTag, "Get recommended audio decoder type list, count:%d.",
              static_cast<int>(list.size()));
  for (size_t i = 0; i < list.size(); ++i)
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, kDecoderStrategyTag, "Audio decoder type[%d]:%s.", static_cast<int>(i),
                decoderTypeToString(list[i]));
  return list;
}

RkDecoderTypeList RkDecoderStrategy::getRecommendedVideoDecoderTypeList(const RkCodecParameters* params,
                                                                        const RkDecoderStrategyCriteria& criteria) {
  RkDecoderTypeList list;
  if (!params) return list;
  RkDecoderTypeList candidates = forcedVideoList(*params);
  // An empty forced list means no restriction, not that nothing can decode. The order is the order
  // of trying, with FFmpeg last as the fallback: H.264 gives {105, 106, 101}, while AV1 keeps its
  // forced {101}.
  if (candidates.empty()) candidates = {RK_VIDEO_DECODER_DXVA2, RK_VIDEO_DECODER_D3D11, RK_VIDEO_DECODER_FFMPEG};
  for (int32_t type : candidates)
    if (isVideoDecoderTypeSupported(type, params, criteria)) list.push_back(type);
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, kDecoderStrategyTag, "Get recommended video decoder type list, count:%d.",
              static_cast<int>(list.size()));
  for (size_t i = 0; i < list.size(); ++i)
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, kDecoderStrategyTag, "Video decoder type[%d]:%s.", static_cast<int>(i),
                decoderTypeToString(list[i]));
  return list;
}
