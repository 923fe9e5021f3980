/*
 * Answers codec questions by asking the capability registry per decoder type and combining the
 * results where a question spans several types. Single-type checks, black and white list entries
 * and capability maps pass straight through with the registry's own result. The two combined
 * answers work differently: one stops at the first type that accepts, the other compares the
 * largest picture of the three types. The remaining queries return constants and consult nothing.
 */
#include "media/core/player/RkWindowsCapabilityHelper.h"

#include <algorithm>

#include "media/core/utils/RkDecoderType.h"
#include "media/core/utils/RkMediaEnums.h"

namespace {

// What a decoder type without a record for the codec counts as.
constexpr RkVideoMaxCapability kNoVideoCapability{0, 0, 0, 30};
// The answer for codecs whose capability is not measured.
constexpr RkVideoMaxCapability kUnmeasuredVideoCapability{2147483647, 0, 0, 30};

// Finds the codec's record in the map of one decoder type. A codec without a record gives
// kNoVideoCapability instead of an error, so getVCodecMaxCapability can compare three results
// without checking each.
RkVideoMaxCapability maxCapabilityOf(int32_t decoderType, int32_t codecId) {
  const RkVideoMaxCapabilityMap map = RkCodecCapability::getVCodecDecoderMaxCapabilityMap(decoderType);
  const auto it = map.find(codecId);
  return it == map.end() ? kNoVideoCapability : it->second;
}

}  // namespace

bool RkWindowsCapabilityHelper::isVCodecCapabilitySupport(int32_t decoderType, int32_t codecId, int32_t width,
                                                          int32_t height, int32_t profile, int32_t level,
                                                          int32_t frameRate) {
  return RkCodecCapability::isVCodecCapabilitySupport(decoderType, codecId, width, height, profile, level, frameRate);
}

bool RkWindowsCapabilityHelper::isVCodecSupportedByAnyDecoder(int32_t codecId, int32_t width, int32_t height,
                                                              int32_t profile, int32_t level, int32_t frameRate) {
  // The first type that accepts ends the loop, so the order of the types changes how many are
  // asked, not the answer.
  for (const int32_t type : {RK_VIDEO_DECODER_DXVA2, RK_VIDEO_DECODER_FFMPEG, RK_VIDEO_DECODER_D3D11}) {
    if (RkCodecCapability::isVCodecCapabilitySupport(type, codecId, width, height, profile, level, frameRate)) {
      return true;
    }
  }
  return false;
}

bool RkWindowsCapabilityHelper::addVCodecBlacklist(int32_t decoderType, int32_t codecId, RkVideoCodecRange entry) {
  return RkCodecCapability::addVCodecBlacklist(decoderType, codecId, entry);
}

bool RkWindowsCapabilityHelper::addVCodecWhitelist(int32_t decoderType, int32_t codecId, RkVideoCodecRange entry) {
  return RkCodecCapability::addVCodecWhitelist(decoderType, codecId, entry);
}

RkVideoMaxCapabilityMap RkWindowsCapabilityHelper::getVCodecDecoderMaxCapabilityMap(int32_t decoderType) {
  return RkCodecCapability::getVCodecDecoderMaxCapabilityMap(decoderType);
}

// DXVA2 unless another type does at least as large pictures; between those
// two, Direct3D 11 only when strictly larger than FFmpeg.
RkVideoMaxCapability RkWindowsCapabilityHelper::getVCodecMaxCapability(int32_t codecId) {
  // Other codecs return here before the registry is asked about them.
  if (codecId != RK_CODEC_ID_H264 && codecId != RK_CODEC_ID_HEVC) return kUnmeasuredVideoCapability;
  const RkVideoMaxCapability dxva2 = maxCapabilityOf(RK_VIDEO_DECODER_DXVA2, codecId);
  const RkVideoMaxCapability d3d11 = maxCapabilityOf(RK_VIDEO_DECODER_D3D11, codecId);
  const RkVideoMaxCapability ffmpeg = maxCapabilityOf(RK_VIDEO_DECODER_FFMPEG, codecId);
  // Both comparisons are strict, so a tie goes against DXVA2. With maxPixels of 100 for DXVA2, 100
  // for Direct3D 11 and 50 for FFmpeg, this test fails and the next line returns Direct3D 11; with
  // 100 for all three it returns FFmpeg.
  if (d3d11.maxPixels < dxva2.maxPixels && ffmpeg.maxPixels < dxva2.maxPixels) return dxva2;
  return d3d11.maxPixels > ffmpeg.maxPixels ? d3d11 : ffmpeg;
}

bool RkWindowsCapabilityHelper::queryFalse1() { return false; }
bool RkWindowsCapabilityHelper::queryFalse2() { return false; }
bool RkWindowsCapabilityHelper::queryFalse3() { return false; }

std::vector<int32_t> RkWindowsCapabilityHelper::getIntList() { return {}; }

// Searches whatever getIntList returns, so it is false for every value while that list is empty.
bool RkWindowsCapabilityHelper::isInIntList(int32_t value) {
  const std::vector<int32_t> list = getIntList();
  return std::find(list.begin(), list.end(), value) != list.end();
}

bool RkWindowsCapabilityHelper::queryFalse4(int32_t, int32_t, int32_t) { return false; }

bool RkWindowsCapabilityHelper::isACodecCapabilitySupport(int32_t decoderType, int32_t codecId, int32_t sampleRate,
                                                          int32_t channels, int32_t bitRate, int32_t profile,
                                                          int32_t level) {
  // The registry takes profile and level before the sample rate, unlike this method. All the
  // arguments are int32_t, so the compiler would not notice a wrong order.
  return RkCodecCapability::isACodecCapabilitySupport(decoderType, codecId, profile, level, sampleRate, channels,
                                                      bitRate);
}

bool RkWindowsCapabilityHelper::queryTrue(int32_t, int32_t, int32_t, int32_t) { return true; }

bool RkWindowsCapabilityHelper::addACodecBlacklist(int32_t decoderType, int32_t codecId, RkAudioCodecRange entry) {
  return RkCodecCapability::addACodecBlacklist(decoderType, codecId, entry);
}

bool RkWindowsCapabilityHelper::addACodecWhitelist(int32_t decoderType, int32_t codecId, RkAudioCodecRange entry) {
  return RkCodecCapability::addACodecWhitelist(decoderType, codecId, entry);
}
