#include "media/core/utils/RkDataSourceDes.h"

#include <tinyxml.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "media/core/utils/RkCoreLog.h"
#include "media/core/utils/RkErrorCode.h"
#include "media/core/utils/RkMediaEnums.h"

namespace {

constexpr const char* kDataSourceDesTag = "RkDataSourceDes";

// An "assets" document nests six levels deep and holds one element per clip
// field. The XML library parses nested elements recursively, so a deeply nested
// text would exhaust the stack; both limits are far above any real composition.
constexpr size_t kMaxXmlBytes = 16 * 1024 * 1024;
constexpr size_t kMaxXmlDepth = 32;
// The XML library steps over a multi-byte UTF-8 sequence by the length its lead
// byte announces, even past the terminating NUL; it parses a copy followed by
// this many more NUL bytes, more than the longest sequence.
constexpr size_t kXmlPadding = 8;

// The bytes the XML library takes as one character in UTF-8 mode: the length
// a lead byte announces, whatever follows it.
size_t utf8StepOf(unsigned char lead) {
  if (lead >= 0xC0 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 1;
}

// The deepest element nesting of `text`, counted the way the XML library reads
// tags: comments, CDATA sections, declarations and quoted attribute values are
// skipped whole, "/>" closes an empty element. With `utf8Steps` the count
// follows the library's UTF-8 mode, where text and quoted values advance by
// the length each lead byte announces: a lead byte before "</" hides that end
// tag from the library, and so it must from the count. Counting stops once
// `limit` is passed.
size_t xmlNestingDepth(std::string_view text, size_t limit, bool utf8Steps) {
  size_t depth = 0, deepest = 0;
  size_t i = 0;
  auto skipPast = [&](std::string_view end, size_t from) {
    const size_t at = text.find(end, from);
    return at == std::string_view::npos ? text.size() : at + end.size();
  };
  auto step = [&](size_t at) { return utf8Steps ? utf8StepOf(static_cast<unsigned char>(text[at])) : 1; };
  auto nextTag = [&](size_t from) {
    if (!utf8Steps) return text.find('<', from);
    while (from < text.size() && text[from] != '<') from += step(from);
    return from < text.size() ? from : std::string_view::npos;
  };
  while ((i = nextTag(i)) != std::string_view::npos && deepest <= limit) {
    const std::string_view rest = text.substr(i);
    if (rest.starts_with("<!--")) {
      i = skipPast("-->", i + 4);
    } else if (rest.starts_with("<![CDATA[")) {
      i = skipPast("]]>", i + 9);
    } else if (rest.starts_with("<?") || rest.starts_with("<!")) {
      i = skipPast(">", i + 2);
    } else if (rest.starts_with("</")) {
      if (depth > 0) --depth;
      i = skipPast(">", i + 2);
    } else {
      // A start tag: up to its '>', where a quote after '=' opens a value.
      size_t j = i + 1;
      char quote = 0, previous = 0;
      for (; j < text.size(); ++j) {
        const char c = text[j];
        if (quote) {
          if (c == quote) quote = 0;
          else
            j += step(j) - 1;
          continue;
        }
        if (c == '>') break;
        if ((c == '"' || c == '\'') && previous == '=') {
          quote = c;
        } else if (c != ' ' && c != '\t' && c != '\r' && c != '\n') {
          previous = c;
        }
      }
      if (j >= text.size()) break;
      if (text[j - 1] != '/') deepest = std::max(deepest, ++depth);
      i = j + 1;
    }
  }
  return deepest;
}

// Whether the XML library may read the document in UTF-8 mode: unless its
// declaration names another encoding, it does (a declaration without one,
// or naming UTF-8, selects it).
bool mayBeReadAsUtf8(std::string_view text) {
  const size_t start = text.find("<?xml");
  if (start == std::string_view::npos) return true;
  const size_t end = text.find("?>", start);
  const std::string_view declaration = text.substr(start, end == std::string_view::npos ? end : end - start);
  const size_t key = declaration.find("encoding");
  if (key == std::string_view::npos) return true;
  const size_t open = declaration.find_first_of("\"'", key);
  if (open == std::string_view::npos) return true;
  const size_t close = declaration.find(declaration[open], open + 1);
  std::string name(declaration.substr(open + 1, close == std::string_view::npos ? close : close - open - 1));
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return name.empty() || name == "UTF-8" || name == "UTF8";
}

// Saturating arithmetic on timeline values: a document may carry any number,
// and an overflowing position must not wrap into a negative time.
int64_t addTime(int64_t a, int64_t b) {
  int64_t sum = 0;
  if (__builtin_add_overflow(a, b, &sum)) return b > 0 ? INT64_MAX : INT64_MIN;
  return sum;
}

int64_t subtractTime(int64_t a, int64_t b) {
  int64_t difference = 0;
  if (__builtin_sub_overflow(a, b, &difference)) return b < 0 ? INT64_MAX : INT64_MIN;
  return difference;
}

int64_t msToUs(int64_t ms) {
  int64_t us = 0;
  if (__builtin_mul_overflow(ms, int64_t{1000}, &us)) return ms > 0 ? INT64_MAX : INT64_MIN;
  return us;
}

// The text of the first child element `name`, or null when it is missing or
// its first child is not text.
const char* textOf(const TiXmlElement* parent, const char* name) {
  if (!parent) return nullptr;
  const TiXmlElement* element = parent->FirstChildElement(name);
  return element ? element->GetText() : nullptr;
}

void readInt(const TiXmlElement* parent, const char* name, int32_t& field) {
  if (const char* text = textOf(parent, name)) field = atoi(text);
}

void readInt64(const TiXmlElement* parent, const char* name, int64_t& field) {
  if (const char* text = textOf(parent, name)) field = atoll(text);
}

void readMsAsUs(const TiXmlElement* parent, const char* name, int64_t& field) {
  if (const char* text = textOf(parent, name)) field = msToUs(atoll(text));
}

void readFloat(const TiXmlElement* parent, const char* name, float& field) {
  if (const char* text = textOf(parent, name)) field = static_cast<float>(atof(text));
}

void readString(const TiXmlElement* parent, const char* name, std::string& field) {
  if (const char* text = textOf(parent, name)) field = text;
}

struct DataSourceDesGroup {
  const char* groupElement;  // "video_tracks"
  const char* trackElement;  // "video_track"
  const char* name;          // "video", as the log lines print it
  // The video group has a scale mode and sets the loop limit of the others;
  // its clips keep no volume and never loop.
  bool isVideo;
  // "Audio" or "AV" for the groups with a volume of their own, else null.
  const char* volumeLabel;
};

// Reads one "track_clip"; tells whether it is a placeholder.
RkDataSourceClip readClip(const TiXmlElement* element, const DataSourceDesGroup& group, int64_t loopLimit,
                          int64_t position,
                          bool* placeholder) {
  RkDataSourceClip clip;
  readInt(element, "clip_id", clip.id);
  readString(element, "clip_path", clip.path);
  readMsAsUs(element, "clip_startTimeMs", clip.startTimeUs);
  readMsAsUs(element, "clip_endTimeMs", clip.endTimeUs);
  readMsAsUs(element, "clip_durationMs", clip.durationUs);
  readMsAsUs(element, "clip_playTimeMs", clip.playTimeUs);
  if (!group.isVideo) {
    readFloat(element, "clip_volume", clip.volume);
    int32_t loop = 0;
    readInt(element, "clip_loop", loop);
    if (loop != 0 && loopLimit > position) clip.loopPlayTimeUs = subtractTime(loopLimit, position);
  }
  readInt(element, "clip_imageFps", clip.imageFps);
  readInt(element, "clip_drmType", clip.drmType);
  readString(element, "clip_drmProvisionUrl", clip.drmProvisionUrl);
  readString(element, "clip_drmLicenseUrl", clip.drmLicenseUrl);
  if (const char* text = textOf(element, "clip_drmUseL1")) clip.drmUseL1 = atoi(text) != 0;
  if (const char* text = textOf(element, "clip_drmLicenseStandardization")) {
    clip.drmLicenseStandardization = atoi(text) == 1;
  }
  readString(element, "clip_drmSavePath", clip.drmSavePath);
  readString(element, "clip_drmGuid", clip.drmGuid);
  readString(element, "clip_drmPlatform", clip.drmPlatform);
  readString(element, "clip_drmAppVersion", clip.drmAppVersion);
  readString(element, "clip_drmCookie", clip.drmCookie);
  readString(element, "clip_drmExtXKey", clip.drmExtXKey);
  readString(element, "clip_rtcServerUrl", clip.rtcServerUrl);
  readInt(element, "clip_rtcSdpExchangeType", clip.rtcSdpExchangeType);
  if (const TiXmlElement* preferred = element->FirstChildElement("clip_preferredProperty")) {
    readString(preferred, "preferred_video", clip.preferredVideo);
    readString(preferred, "preferred_audio", clip.preferredAudio);
    readString(preferred, "preferred_subtitle", clip.preferredSubtitle);
  }
  int32_t isPlaceholder = 0;
  readInt(element, "clip_placeHolder", isPlaceholder);
  *placeholder = isPlaceholder != 0;
  return clip;
}

// One track element; a placeholder clip splits it into several tracks.
// 0 once a clip with a path was accepted, else RK_ERROR_GENERAL_FAILED.
int parseDataSourceOneTrack(const TiXmlElement* element, const DataSourceDesGroup& group, int64_t loopLimit,
                            std::vector<RkDataSourceTrack>& out, int64_t& endPosition) {
  int result = RK_ERROR_GENERAL_FAILED;
  RkDataSourceTrack track;
  int64_t position = 0;
  if (textOf(element, "track_insertTimeMs")) {
    readMsAsUs(element, "track_insertTimeMs", track.insertTimeUs);
    position = track.insertTimeUs;
  }
  if (const TiXmlElement* ramp = element->FirstChildElement("volume_ramp")) {
    readInt64(ramp, "ramp_startTimeMs", track.rampStartTimeMs);
    readInt64(ramp, "ramp_endTimeMs", track.rampEndTimeMs);
    readInt64(ramp, "ramp_startVolume", track.rampStartVolume);
    readInt64(ramp, "ramp_endVolume", track.rampEndVolume);
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, kDataSourceDesTag,
                "Added %s track info, ramp_startTimeMs:%lld ramp_endTimeMs:%lld ramp_startVolume:%lld "
                "ramp_endVolume:%lld\n",
                group.name, static_cast<long long>(track.rampStartTimeMs),
                static_cast<long long>(track.rampEndTimeMs), static_cast<long long>(track.rampStartVolume),
                static_cast<long long>(track.rampEndVolume));
  }
  if (textOf(element, "track_volume")) {
    readFloat(element, "track_volume", track.volume);
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, kDataSourceDesTag, "Added %s track info, trackVolume:%f\n", group.name,
                track.volume);
  }
  if (textOf(element, "track_id")) {
    readInt(element, "track_id", track.trackId);
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, kDataSourceDesTag, "Added %s track info, trackID:%d\n", group.name, track.trackId);
  }

  int64_t segment = 0;
  for (const TiXmlElement* c = element->FirstChildElement("track_clip"); c; c = c->NextSiblingElement("track_clip")) {
    bool placeholder = false;
    RkDataSourceClip clip = readClip(c, group, loopLimit, position, &placeholder);
    if (placeholder) {
      if (!track.clips.empty()) {
        RK_CORE_LOG(RK_LOG_LEVEL_INFO, kDataSourceDesTag, "Added one %s track, inserttime:%lld", group.name,
                    static_cast<long long>(track.insertTimeUs));
        out.push_back(track);
      }
      position = addTime(position, clip.playTimeUs);
      track.clips.clear();
      track.insertTimeUs = addTime(track.insertTimeUs, addTime(segment, clip.playTimeUs));
      segment = 0;
    } else if (!clip.path.empty()) {
      position = addTime(position, clip.playTimeUs);
      segment = addTime(segment, clip.playTimeUs);
      track.clips.push_back(std::move(clip));
      result = RK_OK;
    }
  }
  if (!track.clips.empty()) {
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, kDataSourceDesTag, "Added one %s track, inserttime:%lld", group.name,
                static_cast<long long>(track.insertTimeUs));
    out.push_back(std::move(track));
  }
  endPosition = position;
  return result;
}

// Parses one group; returns the largest end position of its valid tracks.
int64_t parseGroup(const TiXmlElement* root, const DataSourceDesGroup& group, int64_t loopLimit,
                   RkDataSourceTrackGroup& into) {
  int64_t groupEnd = 0;
  const TiXmlElement* element = root->FirstChildElement(group.groupElement);
  if (!element) return groupEnd;
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, kDataSourceDesTag, "Start parsing %s tracks\n", group.name);
  if (group.isVideo) readInt(element, "scale_mode", into.scaleMode);
  if (group.volumeLabel) {
    readFloat(element, "track_volume", into.volume);
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, kDataSourceDesTag, "%s tracksVolume:%f!!\n", group.volumeLabel, into.volume);
  }
  for (const TiXmlElement* t = element->FirstChildElement(group.trackElement); t;
       t = t->NextSiblingElement(group.trackElement)) {
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, kDataSourceDesTag, "Start parsing one %s track tag--\n", group.name);
    std::vector<RkDataSourceTrack> tracks;
    int64_t end = 0;
    if (parseDataSourceOneTrack(t, group, loopLimit, tracks, end) != RK_OK) {
      if (group.isVideo) {
        RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kDataSourceDesTag, "Invalid video track!!\n");
      } else {
        RK_CORE_LOG(RK_LOG_LEVEL_INFO, kDataSourceDesTag, "Inavlid %s track!!\n", group.name);
      }
      continue;
    }
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, kDataSourceDesTag, "Finished parsing one %s track tag, got %d tracks++\n",
                group.name,
                static_cast<int>(tracks.size()));
    for (RkDataSourceTrack& track : tracks) into.tracks.push_back(std::move(track));
    if (end > groupEnd) groupEnd = end;
  }
  return groupEnd;
}

int parseXmlDataSourceDes(const char* text, RkDataSourceDes& des) {
  const std::string_view view(text);
  if (view.size() > kMaxXmlBytes) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kDataSourceDesTag, "[ERR]Failed to parse XML buffer!!\n");
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kDataSourceDesTag, "[ERR]XML text of %zu bytes, more than %zu.\n", view.size(),
                kMaxXmlBytes);
    return RK_ERROR_GENERAL_FAILED;
  }
  // The library reads bytes one by one, or as UTF-8 after a declaration that
  // selects it: the nesting must stay within the limit as it will be read.
  if (xmlNestingDepth(view, kMaxXmlDepth, false) > kMaxXmlDepth ||
      (mayBeReadAsUtf8(view) && xmlNestingDepth(view, kMaxXmlDepth, true) > kMaxXmlDepth)) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kDataSourceDesTag, "[ERR]Failed to parse XML buffer!!\n");
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kDataSourceDesTag, "[ERR]XML elements nested more than %zu deep.\n", kMaxXmlDepth);
    return RK_ERROR_GENERAL_FAILED;
  }
  std::string padded(view.size() + kXmlPadding, '\0');
  std::copy(view.begin(), view.end(), padded.begin());
  TiXmlDocument document;
  document.Parse(padded.c_str(), nullptr, TIXML_DEFAULT_ENCODING);
  if (document.Error()) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kDataSourceDesTag, "[ERR]Failed to parse XML buffer!!\n");
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kDataSourceDesTag, "[ERR]XML Err='%s', errRow=%d, errCol=%d.\n",
                document.ErrorDesc(), document.ErrorRow(),
                document.ErrorCol());
    return RK_ERROR_GENERAL_FAILED;
  }
  const TiXmlElement* root = document.FirstChildElement("assets");
  if (!root) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kDataSourceDesTag, "[ERR]No root element, assets!!\n");
    return RK_ERROR_GENERAL_FAILED;
  }
  const int64_t videoEnd = parseGroup(root, {"video_tracks", "video_track", "video", true, nullptr}, 0, des.video);
  parseGroup(root, {"audio_tracks", "audio_track", "audio", false, "Audio"}, videoEnd, des.audio);
  parseGroup(root, {"av_tracks", "av_track", "av", false, "AV"}, videoEnd, des.av);
  parseGroup(root, {"image_tracks", "image_track", "image", false, nullptr}, videoEnd, des.image);
  return RK_OK;
}

}  // namespace

int RkDataSourceDes::parseDataSourceDes(const char* text, RkDataSourceDes& des) {
  if (!text) {
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, kDataSourceDesTag, "[ERR]invalid buffer!!\n");
    return RK_ERROR_GENERAL_INVALID_ARG;
  }
  if (strstr(text, "<?xml version=")) {
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, kDataSourceDesTag, "Input file path is xml.\n");
    return parseXmlDataSourceDes(text, des);
  }
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, kDataSourceDesTag, "[INFO]Input file path is not xml.\n");
  return makeDataSourceDesWithLocalUrl(text, RK_TRACK_TYPE_AV, des);
}

int RkDataSourceDes::makeDataSourceDesWithLocalUrl(const char* address, int trackKind, RkDataSourceDes& des) {
  if (!address) {
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, kDataSourceDesTag, "[ERR]invalid buffer!!\n");
    return RK_ERROR_GENERAL_INVALID_ARG;
  }
  RkDataSourceClip clip;
  clip.id = 1;
  clip.path = address;
  RkDataSourceTrack track;
  track.trackId = 1;
  track.clips.push_back(std::move(clip));
  if (trackKind == RK_TRACK_TYPE_AUDIO) des.audio.tracks.push_back(std::move(track));
  if (trackKind == RK_TRACK_TYPE_AV) des.av.tracks.push_back(std::move(track));
  return RK_OK;
}

void RkDataSourceDes::applyHttpHeaderToAllClips(const RkHttpHeaders& headers, RkDataSourceDes& des) {
  for (RkDataSourceTrackGroup* group : {&des.video, &des.audio, &des.av, &des.image}) {
    for (RkDataSourceTrack& track : group->tracks) {
      for (RkDataSourceClip& clip : track.clips) clip.httpHeaders = headers;
    }
  }
}
