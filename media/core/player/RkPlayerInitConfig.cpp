/*
 * Holds the start-up settings of a core player as typed key-value maps and checks each change
 * against a range kept beside the value. One constexpr table gives every known key its kind,
 * default, range and printed name, and resetToDefaults() fills the maps from it. From then on the
 * set of keys is fixed for the setters, adders and getters here: they look a key up but never
 * create one, so an unknown key is refused with a warning or answered with a fallback. dump()
 * walks the same table again to print the current values in a stable order.
 */
#include "media/core/player/RkPlayerInitConfig.h"

#include <iterator>
#include <limits>
#include <sstream>

#include "media/core/player/RkPlayerInitConfigKeys.h"
#include "media/core/utils/RkCoreLog.h"

namespace {

namespace rkic = rk_init_config;

constexpr const char* kInitConfigTag = "RkPlayerInitConfig";

// The kind decides which map a key is seeded into, and so which getter and setter can find it. A
// key seeded as kInt is absent from the long map, so getLong() answers -1 for it and setLong()
// refuses it.
enum class InitConfigKind { kInt, kLong, kBool, kFloat, kString, kObject, kQueueInt, kQueueString };

// The int32 limits are held as int64 so that int and long keys can share the same table fields.
// Used as a minimum, this one leaves an int key without any lower limit, which suits keys where
// negative values must stay possible.
constexpr int64_t kInitConfigIntMin = std::numeric_limits<int32_t>::min();
constexpr int64_t kInitConfigIntMax = std::numeric_limits<int32_t>::max();
constexpr int64_t kInitConfigLongMax = std::numeric_limits<int64_t>::max();

// One key with its default. Integers of both widths keep their default and
// range in the int64 fields, floats in the float fields, strings start empty.
struct InitConfigKeyDefault {
  int32_t key;
  // Also decides whether dump() prints the key and whether the compile-time count includes it.
  const char* name;  // null for keys the dump leaves out
  InitConfigKind kind;
  // For a kBool entry this is 0 or 1, and min and max stay 0 because setBool() does no range
  // check.
  int64_t value = 0;
  int64_t min = 0;
  int64_t max = 0;
  float floatValue = 0.0f;
  float floatMin = 0.0f;
  float floatMax = 0.0f;
};

// Leaving out max allows everything up to the int32 maximum. The thread priorities pass 38
// instead: with a range of -1 to 38, setInt() accepts 38 and refuses 39.
constexpr InitConfigKeyDefault intKey(int32_t key, const char* name, int64_t value, int64_t min,
                                      int64_t max = kInitConfigIntMax) {
  return {key, name, InitConfigKind::kInt, value, min, max};
}
// Long keys have a lower limit of their own but no practical upper one, since max is the largest
// int64.
constexpr InitConfigKeyDefault longKey(int32_t key, const char* name, int64_t value, int64_t min) {
  return {key, name, InitConfigKind::kLong, value, min, kInitConfigLongMax};
}
constexpr InitConfigKeyDefault boolKey(int32_t key, const char* name, bool value) {
  return {key, name, InitConfigKind::kBool, value ? 1 : 0};
}
// The entry is filled by position, so the three zeros are needed to step over the int64 value, min
// and max before the float fields begin.
constexpr InitConfigKeyDefault floatKey(int32_t key, const char* name, float value, float min, float max) {
  return {key, name, InitConfigKind::kFloat, 0, 0, 0, value, min, max};
}
// For kinds without a number or range. The name defaults to null, which keeps objects and lists
// out of the table part of the dump; lists are printed separately from the line tables below.
constexpr InitConfigKeyDefault otherKey(int32_t key, InitConfigKind kind, const char* name = nullptr) {
  return {key, name, kind};
}

// The named keys in the order the dump prints them, then the unnamed ones.
// Thread priorities reach 38, the highest the thread library maps.
constexpr InitConfigKeyDefault kInitConfigKeys[] = {
    longKey(rkic::startPlayingTimeMs, "startPlayingTimeMs", 0, 0),
    boolKey(rkic::bStartPlayingTimeAccurateSeek, "bStartPlayingTimeAccurateSeek", false),
    longKey(rkic::bufferPacketMinTotalDurationMs, "bufferPacketMinTotalDurationMs", 6000, 100),
    longKey(rkic::bufferPacketMaxTotalDurationMs, "bufferPacketMaxTotalDurationMs", 40000, 5000),
    longKey(rkic::preloadPacketDurationMs, "preloadPacketDurationMs", 200, 0),
    longKey(rkic::prepareTimeOutMs, "prepareTimeOutMs", 60000, 0),
    longKey(rkic::minBufferingPacketDurationMs, "minBufferingPacketDurationMs", 4000, 100),
    longKey(rkic::minBufferingTimeMs, "minBufferingTimeMs", 1000, 0),
    longKey(rkic::maxBufferingTimeMs, "maxBufferingTimeMs", 8000, 0),
    longKey(rkic::bufferingTimeOutMs, "bufferingTimeOutMs", 60000, 0),
    longKey(rkic::tcpTimeoutMs, "tcpTimeoutMs", 5000, 0),
    intKey(rkic::tcpTimeoutRetryCount, "tcpTimeoutRetryCount", 5, 0),
    boolKey(rkic::bHlsSwitchBySegment, "bHlsSwitchBySegment", false),
    boolKey(rkic::bKeepOriginalPts, "bKeepOriginalPts", false),
    boolKey(rkic::bEnableHevcOptimization, "bEnableHevcOptimization", true),
    intKey(rkic::reduceLiveLatencyAction, "reduceLiveLatencyAction", 0, kInitConfigIntMin),
    floatKey(rkic::reduceLatencySpeedUpRate, "reduceLatencySpeedUpRate", 1.0f, 1.0f, 5.0f),
    longKey(rkic::maxAnalyzeDurationMs, "maxAnalyzeDurationMs", 0, 0),
    intKey(rkic::hlsProgramDefaultPlayIndex, "hlsProgramDefaultPlayIndex", -1, -1),
    intKey(rkic::hlsProgramPreferLumaSamples, "hlsProgramPreferLumaSamples", -1, -1),
    longKey(rkic::hlsProgramPreferBandWidth, "hlsProgramPreferBandWidth", -1, -1),
    intKey(rkic::bufferStrategy, "bufferStrategy", -1, -1),
    intKey(rkic::demuxerType, "demuxerType", -1, -1),
    intKey(rkic::demuxThreadPriority, "demuxThreadPriority", -1, -1, 38),
    intKey(rkic::decoderMaxToleratedErrorCount, "decoderMaxToleratedErrorCount", 100, 0),
    boolKey(rkic::bResetDecoderOnParameterChange, "bResetDecoderOnParameterChange", true),
    boolKey(rkic::bEnableNativeMediaCodec, "bEnableNativeMediaCodec", false),
    boolKey(rkic::bEnableSetOutputSurfaceApi, "bEnableSetOutputSurfaceApi", false),
    boolKey(rkic::bEnableAsyncMediaCodec, "bEnableAsyncMediaCodec", false),
    longKey(rkic::videoDropFrameTimeUnitMs, "videoDropFrameTimeUnitMs", 0, 0),
    floatKey(rkic::videoDropFrameMinRate, "videoDropFrameMinRate", 0.0f, 0.0f, 1.0f),
    boolKey(rkic::enableMultiReceiveFrames, "enableMultiReceiveFrames", false),
    boolKey(rkic::enableOnAudioPassThrough, "enableOnAudioPassThrough", false),
    boolKey(rkic::releaseMediaCodecWhenSetVideoSurface, "releaseMediaCodecWhenSetVideoSurface", false),
    boolKey(rkic::bEnableMediaCodecOperateRate, "bEnableMediaCodecOperateRate", true),
    boolKey(rkic::bEnableMediaCodecReuse, "bEnableMediaCodecReuse", false),
    intKey(rkic::maxNumReorderFrames, "maxNumReorderFrames", 0, 0),
    boolKey(rkic::bVideoKeepMediaCodecPts, "bVideoKeepMediaCodecPts", true),
    boolKey(rkic::bVideoEnableDropNonReference, "bVideoEnableDropNonReference", true),
    intKey(rkic::videoDecodeThreadPriority, "videoDecodeThreadPriority", -1, -1, 38),
    intKey(rkic::audioDecodeThreadPriority, "audioDecodeThreadPriority", -1, -1, 38),
    intKey(rkic::audioOutputSampleFormat, "audioOutputSampleFormat", -1, kInitConfigIntMin),
    longKey(rkic::audioOutputChannelLayout, "audioOutputChannelLayout", 0, 0),
    intKey(rkic::audioOutputSampleRateHz, "audioOutputSampleRateHz", 0, 0),
    intKey(rkic::audioOutputFrameSize, "audioOutputFrameSize", 0, 0),
    intKey(rkic::videoOutputPixelFormat, "videoOutputPixelFormat", -1, kInitConfigIntMin),
    intKey(rkic::videoOutputWidth, "videoOutputWidth", 0, 0),
    intKey(rkic::videoOutputHeight, "videoOutputHeight", 0, 0),
    intKey(rkic::videoOutputRotation, "videoOutputRotation", 0, 0),
    intKey(rkic::audioRendererType, "audioRendererType", -2, kInitConfigIntMin),
    intKey(rkic::videoRendererType, "videoRendererType", -2, kInitConfigIntMin),
    boolKey(rkic::bEnableAVSync, "bEnableAVSync", true),
    boolKey(rkic::bEnableAudioRendererLatencyCompensation, "bEnableAudioRendererLatencyCompensation", true),
    boolKey(rkic::bEnableAudioFrameCallback, "bEnableAudioFrameCallback", false),
    boolKey(rkic::bEnableVideoFrameCallback, "bEnableVideoFrameCallback", false),
    boolKey(rkic::bEnableDropFrameByRefreshRate, "bEnableDropFrameByRefreshRate", false),
    boolKey(rkic::bEnableColorManagement, "bEnableColorManagement", true),
    boolKey(rkic::bEnableRefactorRender, "bEnableRefactorRender", false),
    boolKey(rkic::bResetAudioRendererWhenFlush, "bResetAudioRendererWhenFlush", true),
    otherKey(rkic::audioDeviceGuid, InitConfigKind::kString, "audioDeviceGuid"),
    longKey(rkic::audioNonBluetoothMaxLimitLatencyMs, "audioNonBluetoothMaxLimitLatencyMs", 500, 0),
    boolKey(rkic::enableViewContentMode, "enableViewContentMode", false),
    intKey(rkic::audioRenderThreadPriority, "audioRenderThreadPriority", -1, -1, 38),
    boolKey(rkic::enableAudioSyncFreeRun, "enableAudioSyncFreeRun", false),
    intKey(rkic::subtitleOutputType, "subtitleOutputType", 0, kInitConfigIntMin),
    intKey(rkic::playerSchedulingThreadPriority, "playerSchedulingThreadPriority", -1, -1, 38),
    // Not dumped.
    boolKey(rkic::unusedFlag110, nullptr, false),
    intKey(rkic::demuxerOpenParamValue, nullptr, 0, kInitConfigIntMin),
    boolKey(rkic::videoRenderPresentAlways, nullptr, true),
    otherKey(rkic::demuxerOpenParamObject, InitConfigKind::kObject),
    otherKey(rkic::audioRenderObject, InitConfigKind::kObject),
    otherKey(rkic::audioDecoderTypes, InitConfigKind::kQueueInt),
    otherKey(rkic::videoDecoderTypes, InitConfigKind::kQueueInt),
    otherKey(rkic::hlsCallbackTags, InitConfigKind::kQueueString),
    otherKey(rkic::audioRendererTypes, InitConfigKind::kQueueInt),
    otherKey(rkic::videoRendererTypes, InitConfigKind::kQueueInt),
    otherKey(rkic::seiSpecialCallbackTypes, InitConfigKind::kQueueInt),
};

// Runs at compile time, for the assertion below.
constexpr int countNamedInitConfigKeys() {
  int count = 0;
  for (const InitConfigKeyDefault& d : kInitConfigKeys) count += d.name != nullptr ? 1 : 0;
  return count;
}
// Guards the table against a lost or accidental entry: 66 + 5 + 6 = 77. Adding a key means
// updating these numbers. It counts entries, not distinct key numbers, so two entries of one kind
// with the same number would pass, and the later one would win in resetToDefaults().
static_assert(std::size(kInitConfigKeys) == 77 && countNamedInitConfigKeys() == 66,
              "66 dumped keys, 5 kept without a name and 6 lists");

// The lists in the order the dump prints them, each with its line.
struct InitConfigListLine {
  int32_t key;
  // Passed to the logger as the format string, so it must take exactly two ints: first the index,
  // then the value.
  const char* format;
};
constexpr InitConfigListLine kInitConfigIntListLines[] = {
    {rkic::audioDecoderTypes, "Audio decoder type[%d]:%d\n"},
    {rkic::videoDecoderTypes, "Video decoder type[%d]:%d\n"},
};
// Kept apart from the first two int lists because the HLS callback tags, which are strings, are
// printed between the two groups.
constexpr InitConfigListLine kInitConfigLateIntListLines[] = {
    {rkic::audioRendererTypes, "Audio renderer type[%d]:%d\n"},
    {rkic::videoRendererTypes, "Video renderer type[%d]:%d\n"},
    {rkic::seiSpecialCallbackTypes, "SEI special callback type[%d]:%d\n"},
};

// Looks up without inserting, unlike operator[], which would quietly turn an unknown key into a
// known one. The returned pointer is const when the map is const, so getters and setters can share
// this helper. It points into the map and must not be kept across a reset, which clears the maps.
template <class Map>
auto* findKey(Map& map, int32_t key) {
  const auto it = map.find(key);
  return it == map.end() ? nullptr : &it->second;
}

}  // namespace

// Seeding here means that setters and adders accept the known keys from the moment the object
// exists.
RkPlayerInitConfig::RkPlayerInitConfig() { resetToDefaults(); }

// Drops everything set so far, including list entries and held objects, then seeds each key again.
// Clearing comes first so that nothing outside the table survives. The operator[] assignments
// below are what make a key known, so even keys with an empty default have to be written.
void RkPlayerInitConfig::resetToDefaults() {
  m_queueInts.clear();
  m_queueStrings.clear();
  m_ints.clear();
  m_longs.clear();
  m_bools.clear();
  m_floats.clear();
  m_strings.clear();
  m_objects.clear();
  for (const InitConfigKeyDefault& d : kInitConfigKeys) {
    switch (d.kind) {
      case InitConfigKind::kInt:
        // The table stores int64, and these casts lose nothing because the int entries stay within
        // int32 limits. Defaults are written directly, without the range check of setInt(), so a
        // new entry must have a default inside its own range.
        m_ints[d.key] = {static_cast<int32_t>(d.value), static_cast<int32_t>(d.min), static_cast<int32_t>(d.max)};
        break;
      case InitConfigKind::kLong: m_longs[d.key] = {d.value, d.min, d.max}; break;
      case InitConfigKind::kBool: m_bools[d.key] = d.value != 0; break;
      case InitConfigKind::kFloat: m_floats[d.key] = {d.floatValue, d.floatMin, d.floatMax}; break;
      case InitConfigKind::kString: m_strings[d.key] = std::string(); break;
      case InitConfigKind::kObject: m_objects[d.key] = nullptr; break;
      // An empty list is still stored, because addQueueInt() refuses a key that has no list.
      case InitConfigKind::kQueueInt: m_queueInts[d.key] = {}; break;
      case InitConfigKind::kQueueString: m_queueStrings[d.key] = {}; break;
    }
  }
}

// Copies the list into out, replacing what was there. False means the key is unknown and out is
// left empty; a known key with no entries also leaves out empty but returns true.
bool RkPlayerInitConfig::getQueueInt(int32_t key, std::vector<int32_t>& out) const {
  out.clear();
  const auto* list = findKey(m_queueInts, key);
  if (list == nullptr) return false;
  out = *list;
  return true;
}

bool RkPlayerInitConfig::getQueueString(int32_t key, std::vector<std::string>& out) const {
  out.clear();
  const auto* list = findKey(m_queueStrings, key);
  if (list == nullptr) return false;
  out = *list;
  return true;
}

// The fallback -1 is also a legal value for some keys, such as demuxerType, whose default is -1.
// For a key with a minimum of 0, such as tcpTimeoutRetryCount, -1 can only mean that the key was
// not found.
int32_t RkPlayerInitConfig::getInt(int32_t key) const {
  const auto* v = findKey(m_ints, key);
  return v ? v->value : -1;
}

int64_t RkPlayerInitConfig::getLong(int32_t key) const {
  const auto* v = findKey(m_longs, key);
  return v ? v->value : -1;
}

// An unknown key reads the same as one set to false, even though several known flags default to
// true.
bool RkPlayerInitConfig::getBool(int32_t key) const {
  const auto* v = findKey(m_bools, key);
  return v ? *v : false;
}

// Both float ranges in the table start at 0 or above, so -1 cannot be mistaken for a stored value.
float RkPlayerInitConfig::getFloat(int32_t key) const {
  const auto* v = findKey(m_floats, key);
  return v ? v->value : -1.0f;
}

std::string RkPlayerInitConfig::getString(int32_t key) const {
  const auto* v = findKey(m_strings, key);
  return v ? *v : std::string();
}

// The caller receives a shared reference, so the object stays alive after a reset for as long as
// the caller holds it. Null stands both for a known key with no object and for an unknown key.
std::shared_ptr<void> RkPlayerInitConfig::getObject(int32_t key) const {
  const auto* v = findKey(m_objects, key);
  return v ? *v : nullptr;
}

// Appends in call order without checking range or duplicates: adding 2, 1 and 2 leaves three
// entries in that order.
bool RkPlayerInitConfig::addQueueInt(int32_t key, int32_t value) {
  auto* list = findKey(m_queueInts, key);
  if (list == nullptr) {
    RK_CORE_LOG(RK_LOG_LEVEL_WARNING, kInitConfigTag, "Failed to addQueueInt, key:%d, value:%d.", key, value);
    return false;
  }
  list->push_back(value);
  return true;
}

bool RkPlayerInitConfig::addQueueString(int32_t key, const std::string& value) {
  auto* list = findKey(m_queueStrings, key);
  if (list == nullptr) {
    RK_CORE_LOG(RK_LOG_LEVEL_WARNING, kInitConfigTag, "Failed to addQueueString, key:%d, value:%s.", key,
                value.c_str());
    return false;
  }
  list->push_back(value);
  return true;
}

// A value outside the range is refused, not clamped, and the old one stays. With
// tcpTimeoutRetryCount at its default of 5 and a minimum of 0, setting -1 returns false and
// getInt() still answers 5.
bool RkPlayerInitConfig::setInt(int32_t key, int32_t value) {
  auto* v = findKey(m_ints, key);
  if (v == nullptr || value < v->min || value > v->max) {
    RK_CORE_LOG(RK_LOG_LEVEL_WARNING, kInitConfigTag, "Failed to setInt, key:%d, value:%d.", key, value);
    return false;
  }
  v->value = value;
  return true;
}

// Each key is checked only against its own limits, both inclusive, and not against related keys.
// For bufferPacketMaxTotalDurationMs, 5000 is accepted and 4999 refused, whatever
// bufferPacketMinTotalDurationMs holds.
bool RkPlayerInitConfig::setLong(int32_t key, int64_t value) {
  auto* v = findKey(m_longs, key);
  if (v == nullptr || value < v->min || value > v->max) {
    RK_CORE_LOG(RK_LOG_LEVEL_WARNING, kInitConfigTag, "Failed to setLong, key:%d, value:%lld.", key, rkLogInt64(value));
    return false;
  }
  v->value = value;
  return true;
}

bool RkPlayerInitConfig::setBool(int32_t key, bool value) {
  auto* v = findKey(m_bools, key);
  if (v == nullptr) {
    RK_CORE_LOG(RK_LOG_LEVEL_WARNING, kInitConfigTag, "Failed to setBool, key:%d, value:%d.", key, value ? 1 : 0);
    return false;
  }
  *v = value;
  return true;
}

// Limits are inclusive: reduceLatencySpeedUpRate accepts 5.0 and refuses 5.5, keeping its previous
// value.
bool RkPlayerInitConfig::setFloat(int32_t key, float value) {
  auto* v = findKey(m_floats, key);
  // Written as "inside" so that a NaN, which compares false both ways, fails.
  if (v == nullptr || !(value >= v->min && value <= v->max)) {
    RK_CORE_LOG(RK_LOG_LEVEL_WARNING, kInitConfigTag, "Failed to setFloat, key:%d, value:%f.", key,
                static_cast<double>(value));
    return false;
  }
  v->value = value;
  return true;
}

bool RkPlayerInitConfig::setString(int32_t key, const std::string& value) {
  auto* v = findKey(m_strings, key);
  if (v == nullptr) {
    RK_CORE_LOG(RK_LOG_LEVEL_WARNING, kInitConfigTag, "Failed to setString, key:%d, value:%s.", key, value.c_str());
    return false;
  }
  *v = value;
  return true;
}

void RkPlayerInitConfig::dump() const {
  // Leaves early so that the long text is not built when info messages are off.
  if (!rkCoreLogEnabled(RK_LOG_LEVEL_INFO)) return;
  std::ostringstream text;
  // Table order is used rather than map order, so the output follows the table whatever the maps'
  // own ordering. All named keys are gathered into one message, one "name:value" line each.
  for (const InitConfigKeyDefault& d : kInitConfigKeys) {
    if (d.name == nullptr) continue;
    text << d.name << ':';
    switch (d.kind) {
      case InitConfigKind::kInt: text << getInt(d.key); break;
      case InitConfigKind::kLong: text << getLong(d.key); break;
      // Flags are printed as 1 or 0.
      case InitConfigKind::kBool: text << (getBool(d.key) ? 1 : 0); break;
      case InitConfigKind::kFloat: text << getFloat(d.key); break;
      case InitConfigKind::kString: text << getString(d.key); break;
      // Objects and lists have no name in the table, so they are skipped above and do not reach
      // this case.
      default: break;
    }
    text << '\n';
  }
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, kInitConfigTag, "Dump initConfig ====\n%s", text.str().c_str());

  // Logs one message per entry, numbered from 0, and nothing for an empty list. An audio decoder
  // list holding 3 and 7 gives "Audio decoder type[0]:3" and "Audio decoder type[1]:7". The
  // parameter is auto because the two line tables are arrays of different lengths.
  const auto dumpIntLists = [this](const auto& lines) {
    for (const InitConfigListLine& line : lines) {
      const auto* list = findKey(m_queueInts, line.key);
      if (list == nullptr) continue;
      for (size_t i = 0; i < list->size(); ++i) {
        RK_CORE_LOG(RK_LOG_LEVEL_INFO, kInitConfigTag, line.format, static_cast<int>(i), (*list)[i]);
      }
    }
  };
  dumpIntLists(kInitConfigIntListLines);
  // String lists need their own loop, as the shared one above reads only the int lists.
  if (const auto* tags = findKey(m_queueStrings, rkic::hlsCallbackTags)) {
    for (size_t i = 0; i < tags->size(); ++i) {
      RK_CORE_LOG(RK_LOG_LEVEL_INFO, kInitConfigTag, "HLS callback tag[%d]:%s\n", static_cast<int>(i),
                  (*tags)[i].c_str());
    }
  }
  dumpIntLists(kInitConfigLateIntListLines);
}
