/*
 * Decides whether a decoder type can handle a video or audio stream, from lists and limits held in
 * one registry for the whole process. Decoder types are sorted into two groups that share their
 * entries. A support query asks the whitelist first, and a match there settles it; otherwise the
 * stream has to fit the group's maximum and stay clear of the blacklist, and for video also keep
 * within a frame rate limit. Video limits are probed on demand when a query finds none stored.
 * Video and audio data have separate locks.
 */
#include "media/core/decoder/capability/RkCodecCapability.h"

#include <mutex>
#include <vector>

#include "media/core/decoder/capability/RkVideoDecoderCapabilityProbe.h"
#include "media/core/utils/RkCoreLog.h"
#include "media/core/utils/RkDecoderType.h"
#include "media/core/utils/RkErrorCode.h"
#include "media/core/utils/RkMediaEnums.h"

namespace {

constexpr const char* kCodecCapabilityTag = "RkCodecCapability";

using VideoLists = std::map<int32_t, std::vector<RkVideoCodecRange>>;
using AudioLists = std::map<int32_t, std::vector<RkAudioCodecRange>>;

// The group indexes the two-element arrays of Registry, so kNoGroup has to be ruled out before any
// lookup.
enum CodecCapabilityGroup { kGroupA = 0, kGroupB = 1, kNoGroup = -1 };

// The locks are recursive because public methods call each other while holding them: a support
// query locks again in the whitelist check, and a video refresh locks again to store its map.
struct Registry {
  std::recursive_mutex videoLock;
  std::recursive_mutex audioLock;
  VideoLists videoWhite[2];
  VideoLists videoBlack[2];
  RkVideoMaxCapabilityMap videoMax[2];
  AudioLists audioWhiteB;
  AudioLists audioBlackB;
  AudioLists audioWhiteA;  // looked up, never filled
  RkAudioMaxCapabilityMap audioMax[2];
};

// Takes no lock itself. Callers lock videoLock or audioLock before they read or change the
// contents.
Registry& registry() {
  static Registry* r = new Registry();  // lives until exit: decoder threads may still ask
  return *r;
}

// Types in one group share lists and limits: a range blacklisted for DXVA2 counts for D3D11,
// MEDIACODEC and VIDEOTOOLBOX too.
int videoGroup(int32_t type) {
  switch (type) {
    case RK_VIDEO_DECODER_FFMPEG:
    case RK_VIDEO_DECODER_STANDALONE:
      return kGroupA;
    case RK_VIDEO_DECODER_MEDIACODEC:
    case RK_VIDEO_DECODER_VIDEOTOOLBOX:
    case RK_VIDEO_DECODER_DXVA2:
    case RK_VIDEO_DECODER_D3D11:
      return kGroupB;
    default:
      return kNoGroup;
  }
}

bool isAudioGroupA(int32_t type) {
  return type == RK_AUDIO_DECODER_FFMPEG || type == RK_AUDIO_DECODER_DOLBY || type == RK_AUDIO_DECODER_STANDALONE;
}
bool isAudioGroupB(int32_t type) {
  return type == RK_AUDIO_DECODER_MEDIACODEC || type == RK_AUDIO_DECODER_AUDIOTOOLBOX;
}

// Only these codecs can get video list entries; addVideo drops a range for any other codec.
bool isListedVideoCodec(int32_t codec) {
  return codec == RK_CODEC_ID_H264 || codec == RK_CODEC_ID_HEVC || codec == RK_CODEC_ID_AV1;
}

// The audio codec a list entry is filed under, or -1 for codecs without lists.
int32_t audioListCodec(int32_t codec) {
  switch (codec) {
    case RK_CODEC_ID_AAC:
    case RK_CODEC_ID_AAC_LATM:
      return RK_CODEC_ID_AAC;
    case RK_CODEC_ID_AC3:
    case RK_CODEC_ID_DTS:
    case RK_CODEC_ID_FLAC:
    case RK_CODEC_ID_EAC3:
      return codec;
    default:
      return -1;
  }
}

// Both ends are included, and width and height are not interchangeable. With a range of 0 to 1920
// by 0 to 1088, 1920x1080 matches, but 1080x1920 does not because its height exceeds 1088.
bool matches(const RkVideoCodecRange& r, int32_t width, int32_t height) {
  return r.minWidth <= width && width <= r.maxWidth && r.minHeight <= height && height <= r.maxHeight;
}

// All three values have to lie within their limits, ends included; one value outside is enough for
// no match.
bool matches(const RkAudioCodecRange& r, int32_t sampleRate, int32_t channels, int32_t bitRate) {
  return r.minSampleRate <= sampleRate && sampleRate <= r.maxSampleRate && r.minChannels <= channels &&
         channels <= r.maxChannels && r.minBitRate <= bitRate && bitRate <= r.maxBitRate;
}

// `lists` points to the two maps, one per group. The result is true even when the type or codec is
// not accepted and nothing is stored, so it says nothing about the entry. Ranges add up, and
// duplicates are kept.
bool addVideo(VideoLists* lists, const char* name, int32_t type, int32_t codec, const RkVideoCodecRange& range) {
  Registry& r = registry();
  std::lock_guard<std::recursive_mutex> lock(r.videoLock);
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, kCodecCapabilityTag, "%s enter, decoderType:%d, codecId:%d\n", name, type, codec);
  const int group = videoGroup(type);
  if (group != kNoGroup && isListedVideoCodec(codec)) lists[group][codec].push_back(range);
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, kCodecCapabilityTag, "%s exit, decoderType:%d, codecId:%d\n", name, type, codec);
  return true;
}

// Only group B types can add audio ranges. As in addVideo, an entry that is not accepted is
// dropped and the result is still true.
bool addAudio(AudioLists& lists, const char* name, int32_t type, int32_t codec, const RkAudioCodecRange& range) {
  Registry& r = registry();
  std::lock_guard<std::recursive_mutex> lock(r.audioLock);
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, kCodecCapabilityTag, "%s enter, decoderType:%d, codecId:%d\n", name, type, codec);
  const int32_t filed = audioListCodec(codec);
  if (isAudioGroupB(type) && filed >= 0) lists[filed].push_back(range);
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, kCodecCapabilityTag, "%s exit, decoderType:%d, codecId:%d\n", name, type, codec);
  return true;
}

}  // namespace

// The four add methods only choose the registry member; the helper takes the lock before it
// touches the contents.
bool RkCodecCapability::addVCodecBlacklist(int32_t decoderType, int32_t codecId, const RkVideoCodecRange& range) {
  return addVideo(registry().videoBlack, "addVCodecBlacklist", decoderType, codecId, range);
}

bool RkCodecCapability::addVCodecWhitelist(int32_t decoderType, int32_t codecId, const RkVideoCodecRange& range) {
  return addVideo(registry().videoWhite, "addVCodecWhitelist", decoderType, codecId, range);
}

bool RkCodecCapability::addACodecBlacklist(int32_t decoderType, int32_t codecId, const RkAudioCodecRange& range) {
  return addAudio(registry().audioBlackB, "addACodecBlacklist", decoderType, codecId, range);
}

bool RkCodecCapability::addACodecWhitelist(int32_t decoderType, int32_t codecId, const RkAudioCodecRange& range) {
  return addAudio(registry().audioWhiteB, "addACodecWhitelist", decoderType, codecId, range);
}

// Probes again on every call instead of returning the stored map. A failed probe gives an empty
// map. The probe runs under videoLock, so video queries on other threads wait for it. The caller
// gets its own copy and needs no lock to read it.
RkVideoMaxCapabilityMap RkCodecCapability::getVCodecDecoderMaxCapabilityMap(int32_t decoderType) {
  Registry& r = registry();
  std::lock_guard<std::recursive_mutex> lock(r.videoLock);
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, kCodecCapabilityTag, "getVCodecDecoderMaxCapabilityMap enter, decoderType:%d\n",
              decoderType);
  RkVideoMaxCapabilityMap result;
  if (rkRefreshVideoMaxCapabilityMap(decoderType) == 0) result = r.videoMax[videoGroup(decoderType)];
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, kCodecCapabilityTag, "getVCodecDecoderMaxCapabilityMap exit, decoderType:%d\n",
              decoderType);
  return result;
}

RkAudioMaxCapabilityMap RkCodecCapability::getACodecDecoderMaxCapabilityMap(int32_t decoderType) {
  Registry& r = registry();
  std::lock_guard<std::recursive_mutex> lock(r.audioLock);
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, kCodecCapabilityTag, "getACodecDecoderMaxCapabilityMap enter, decoderType:%d\n",
              decoderType);
  RkAudioMaxCapabilityMap result;
  // Types other than FFMPEG get an empty map.
  if (decoderType == RK_AUDIO_DECODER_FFMPEG) result = r.audioMax[kGroupA];
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, kCodecCapabilityTag, "getACodecDecoderMaxCapabilityMap exit, decoderType:%d\n",
              decoderType);
  return result;
}

// Accepts just these three types and returns false for others. The new map replaces the old one as
// a whole. DXVA2 and D3D11 share a slot, so the one stored last answers for both.
bool RkCodecCapability::setVCodecDecoderMaxCapabilityMap(int32_t decoderType, const RkVideoMaxCapabilityMap& map) {
  int group = kNoGroup;
  if (decoderType == RK_VIDEO_DECODER_FFMPEG) group = kGroupA;
  if (decoderType == RK_VIDEO_DECODER_DXVA2 || decoderType == RK_VIDEO_DECODER_D3D11) group = kGroupB;
  if (group == kNoGroup) return false;
  Registry& r = registry();
  std::lock_guard<std::recursive_mutex> lock(r.videoLock);
  r.videoMax[group] = map;
  return true;
}

// Profile and level are only logged; codec and size decide.
bool RkCodecCapability::isVCodecInWhitelist(int32_t decoderType, int32_t codecId, int32_t width, int32_t height,
                                            int32_t profile, int32_t level) {
  Registry& r = registry();
  std::lock_guard<std::recursive_mutex> lock(r.videoLock);
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, kCodecCapabilityTag,
              "isVCodecInWhitelist enter, decoderType:%d, codecId:%d, width:%d, height:%d, profile:%d, level:%d\n",
              decoderType, codecId, width, height, profile, level);
  const int group = videoGroup(decoderType);
  const bool listedCodec = codecId == RK_CODEC_ID_H264 || codecId == RK_CODEC_ID_VP9 ||
                           codecId == RK_CODEC_ID_HEVC || codecId == RK_CODEC_ID_AV1;
  // A zero size has to be refused here, since a range that starts at 0 would otherwise match it.
  if (group == kNoGroup || !listedCodec || width == 0 || height == 0) return false;
  const auto it = r.videoWhite[group].find(codecId);
  if (it == r.videoWhite[group].end()) return false;
  for (const RkVideoCodecRange& range : it->second) {
    if (matches(range, width, height)) return true;
  }
  return false;
}

// The order of the checks matters: a whitelist match skips the size limit, the blacklist and the
// frame rate limit.
bool RkCodecCapability::isVCodecCapabilitySupport(int32_t decoderType, int32_t codecId, int32_t width,
                                                  int32_t height, int32_t profile, int32_t level,
                                                  int32_t frameRate) {
  Registry& r = registry();
  std::lock_guard<std::recursive_mutex> lock(r.videoLock);
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, kCodecCapabilityTag,
              "isVCodecCapabilitySupport enter, decoderType:%d, codecId:%d, width:%d, height:%d, profile:%d, "
              "level:%d, framerate:%d mMaxVCodecHwCapabilityMap size:%d\n",
              decoderType, codecId, width, height, profile, level, frameRate,
              static_cast<int>(r.videoMax[kGroupB].size()));
  // Wrapped in a lambda so that every return inside still reaches the exit log below.
  const bool support = [&]() {
    if (isVCodecInWhitelist(decoderType, codecId, width, height, profile, level)) {
      RK_CORE_LOG(RK_LOG_LEVEL_INFO, kCodecCapabilityTag, "VCodec In Whitelist, support.\n");
      return true;
    }
    const int group = videoGroup(decoderType);
    if (group == kNoGroup) return false;
    // Called for its side effect of storing the probed map; the returned copy is not needed. If
    // the probe fails the map stays empty, and the next query tries again.
    if (r.videoMax[group].empty()) getVCodecDecoderMaxCapabilityMap(decoderType);
    if (codecId != RK_CODEC_ID_H264 && codecId != RK_CODEC_ID_VP9 && codecId != RK_CODEC_ID_HEVC &&
        codecId != RK_CODEC_ID_AVS3 && codecId != RK_CODEC_ID_AV1) {
      // Other codecs have no limits to compare with and count as supported at any size.
      return true;
    }
    const auto black = r.videoBlack[group].find(codecId);
    // Looked up only after the refresh above, because storing a new map would invalidate the
    // iterator.
    const auto max = r.videoMax[group].find(codecId);
    // One of the five codecs without a stored maximum is not supported, which also covers a failed
    // probe.
    if (max == r.videoMax[group].end()) return false;
    // Negative sizes are as meaningless as 0; the product is taken in 64 bits.
    if (max->second.maxPixels == 0 || width <= 0 || height <= 0 ||
        static_cast<int64_t>(width) * height > max->second.maxPixels) {
      // Only the pixel count is limited, not the shape. With a maxPixels of 8294400, both
      // 3840x2160 and 2160x3840 pass, while 4096x2160 is 8847360 and fails.
      return false;
    }
    if (black != r.videoBlack[group].end()) {
      // The blacklist only narrows what the maximum allows; one matching range is enough to
      // refuse.
      for (const RkVideoCodecRange& range : black->second) {
        if (matches(range, width, height)) {
          RK_CORE_LOG(RK_LOG_LEVEL_INFO, kCodecCapabilityTag,
                      "isVCodecCapabilitySupport meet blacklist condition:(width:%d,height:%d).", width,
                      height);
          return false;
        }
      }
    }
    // A rate equal to the limit still passes.
    return frameRate <= rkGetVideoMaxFrameRate(decoderType, codecId, width, height);
  }();
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, kCodecCapabilityTag,
              "isVCodecCapabilitySupport exit,ret=%s,decoderType:%s,codecId:%s,width:%d,height:%d,profile:%d,"
              "level:%d,framerate:%d\n",
              support ? "support" : "not support", decoderTypeToString(decoderType), getRkCodecIdName(codecId),
              width, height, profile, level, frameRate);
  return support;
}

bool RkCodecCapability::isACodecInWhitelist(int32_t decoderType, int32_t codecId, int32_t sampleRate,
                                            int32_t channels, int32_t bitRate, int32_t profile, int32_t level) {
  Registry& r = registry();
  std::lock_guard<std::recursive_mutex> lock(r.audioLock);
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, kCodecCapabilityTag,
              "isACodecInWhitelist enter, decoderType:%d, codecId:%d, samplerate:%d channels:%d, bitrate:%d, "
              "profile:%d, level:%d\n",
              decoderType, codecId, sampleRate, channels, bitRate, profile, level);
  const AudioLists* lists = nullptr;
  if (isAudioGroupB(decoderType)) lists = &r.audioWhiteB;
  if (isAudioGroupA(decoderType)) lists = &r.audioWhiteA;
  // A type in neither audio group has no lists, so it is never whitelisted.
  if (!lists) return false;
  const auto it = lists->find(codecId);
  if (it == lists->end()) return false;
  // Negative values are refused, but unlike a video size, 0 may match a range that starts at 0.
  if (sampleRate < 0 || channels < 0 || bitRate < 0) return false;
  for (const RkAudioCodecRange& range : it->second) {
    if (matches(range, sampleRate, channels, bitRate)) return true;
  }
  return false;
}

bool RkCodecCapability::isACodecCapabilitySupport(int32_t decoderType, int32_t codecId, int32_t profile,
                                                  int32_t level, int32_t sampleRate, int32_t channels,
                                                  int32_t bitRate) {
  Registry& r = registry();
  std::lock_guard<std::recursive_mutex> lock(r.audioLock);
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, kCodecCapabilityTag,
              "isACodecCapabilitySupport enter, decoderType:%d, codecId:%d, profile:%d, level:%d, samplerate:%d, "
              "channels:%d, bitrate:%d, mMaxACodecHwCapabilityMap size:%d\n",
              decoderType, codecId, profile, level, sampleRate, channels, bitRate,
              static_cast<int>(r.audioMax[kGroupB].size()));
  // Declared outside the lambda so that the exit log can print the limits; when the answer comes
  // before a limit is found, it prints the initial values.
  RkAudioMaxCapability max;
  const bool support = [&]() {
    if (isACodecInWhitelist(decoderType, codecId, sampleRate, channels, bitRate, profile, level)) {
      RK_CORE_LOG(RK_LOG_LEVEL_INFO, kCodecCapabilityTag, "ACodec In Whitelist, support.\n");
      return true;
    }
    const std::vector<RkAudioCodecRange>* black = nullptr;
    if (isAudioGroupA(decoderType)) {
      if (r.audioMax[kGroupA].empty()) getACodecDecoderMaxCapabilityMap(decoderType);
      const auto it = r.audioMax[kGroupA].find(codecId);
      // The groups treat a codec without a stored maximum in opposite ways: group A supports it,
      // group B below refuses it.
      if (it == r.audioMax[kGroupA].end()) return true;
      max = it->second;
    } else if (isAudioGroupB(decoderType)) {
      if (r.audioMax[kGroupB].empty()) getACodecDecoderMaxCapabilityMap(decoderType);
      const auto it = r.audioMax[kGroupB].find(codecId);
      if (it == r.audioMax[kGroupB].end()) return false;
      max = it->second;
      const auto listed = r.audioBlackB.find(codecId);
      if (listed != r.audioBlackB.end()) black = &listed->second;
    } else {
      // A type in neither audio group is not restricted, whereas an unknown video type is refused.
      return true;
    }
    // A single zero limit means the maximum is not usable: the stream is accepted, and the
    // blacklist is not consulted either.
    if (max.maxChannels == 0 || max.maxSampleRate == 0 || max.maxBitRate == 0) return true;
    // With limits of 8 channels and 48000 Hz, 8 channels at 48000 pass here if the bit rate fits,
    // while 2 channels at 96000 fail.
    if (channels > max.maxChannels || sampleRate > max.maxSampleRate || bitRate > max.maxBitRate) return false;
    // Set only for group B types, so group A streams skip this step.
    if (black) {
      for (const RkAudioCodecRange& range : *black) {
        if (matches(range, sampleRate, channels, bitRate)) {
          RK_CORE_LOG(RK_LOG_LEVEL_INFO, kCodecCapabilityTag,
                      "decideSupportWithACodecBlackList meet blacklist condition:(sr:%d,ch:%d,br:%d).",
                      sampleRate, channels, bitRate);
          return false;
        }
      }
    }
    return true;
  }();
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, kCodecCapabilityTag,
              "isACodecCapabilitySupport exit,ret=%s,decoderType:%s,codecId:%s,(channels:max:%d,cur:%d),"
              "(samplerate:max:%d,cur:%d),(bitrate:max:%d,cur:%d)\n",
              support ? "support" : "not support", decoderTypeToString(decoderType), getRkCodecIdName(codecId),
              max.maxChannels, channels, max.maxSampleRate, sampleRate, max.maxBitRate, bitRate);
  return support;
}

int32_t rkRefreshVideoMaxCapabilityMap(int32_t decoderType) {
  RkVideoMaxCapabilityMap map;
  const int32_t result = rkProbeVideoMaxCapabilityMap(decoderType, &map);
  // The probe fills a local map, so a failure leaves the stored limits as they were.
  if (result == RK_OK) RkCodecCapability::setVCodecDecoderMaxCapabilityMap(decoderType, map);
  return result;
}

void RkCodecCapability::reset() {
  Registry& r = registry();
  // Takes both locks together without risk of deadlock, so no query sees a half-cleared registry.
  // The next video support query that needs limits finds none and probes again.
  std::scoped_lock lock(r.videoLock, r.audioLock);
  for (int g = 0; g < 2; ++g) {
    r.videoWhite[g].clear();
    r.videoBlack[g].clear();
    r.videoMax[g].clear();
    r.audioMax[g].clear();
  }
  r.audioWhiteB.clear();
  r.audioBlackB.clear();
  r.audioWhiteA.clear();
}
