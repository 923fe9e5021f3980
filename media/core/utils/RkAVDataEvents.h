// Flag sets that travel with packets and frames: what starts with a packet or
// frame (switch points, rate changes, SEI and HDR metadata...) and what ends
// with it (end of stream, end of a slice or a loop). Merging, copying and
// printing go through one table per event type, so that a new flag is one row.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "media/core/utils/RkMediaRecords.h"

class RkSeiInfoClz;

// The 28-byte HDR10 static metadata record; the core copies it as a whole and
// never looks inside.
struct RkHDR10StaticMetadata {
  uint8_t bytes[RK_HDR10_STATIC_METADATA_SIZE];
};

// Value kinds of the flag tables (how rkCopyEventField copies a value).
enum RkAVDataEventValueKind : int32_t {
  RK_EVENT_VALUE_NONE = 0,
  RK_EVENT_VALUE_STRING = 1,
  RK_EVENT_VALUE_INT32 = 2,
  RK_EVENT_VALUE_INT64 = 3,
  RK_EVENT_VALUE_BOOL = 4,
  RK_EVENT_VALUE_STRING_QUEUE = 5,
  RK_EVENT_VALUE_RATE = 6,  // playback rate (float) with its id (int32)
  RK_EVENT_VALUE_SEI_QUEUE = 7,
  RK_EVENT_VALUE_HDR10 = 8,
  RK_EVENT_VALUE_HDR_VIVID = 9,
};

// One row of an event type's flag table.
struct RkAVDataEventFlagInfo {
  uint32_t flag;
  const char* name;
  // Where the flag's value lives in an event (null for flags without a value).
  // For RK_EVENT_VALUE_RATE it is the event itself: the value is two fields.
  void* (*value)(void* event);
  int32_t kind;
  bool metadataOnly;
};

class RkAVDataStartingEvent {
 public:
  enum Flag : uint32_t {
    DEF_SWITCH_POINT = 0x1,
    PTS_DISCONTINUOUS = 0x2,
    PRIVATE_TAG = 0x4,
    SW_TO_MC = 0x8,
    SLICE_START = 0x10,
    LOOPBACK_START = 0x20,
    AUDIO_SWITCH_POINT = 0x40,
    VIDEO_SEI_INFO = 0x80,
    CHANGE_PLAYBACK_RATE = 0x100,
    PRG_CHANGE_POINT = 0x200,
    HDR10_STATIC_METADATA = 0x400,
    HDR_VIVID_DYNAMIC_METADATA = 0x800,
    TRACK_SWITCH_POINT = 0x1000,
  };

  // Copying copies the queues and shares the SEI and metadata handles.

  void reset();
  void merge(const RkAVDataStartingEvent& other);
  std::string toString() const;
  bool containsOnlyMetadata() const;

  // The 13 rows, in flag order.
  static const RkAVDataEventFlagInfo* flagTable(int* rows);

  uint32_t typeFlags = 0;
  int32_t defSwitchPoint = -1;
  int64_t audioSwitchPoint = 0;
  int32_t sliceStart = -1;
  int32_t prgChangePoint = 0;
  int32_t trackSwitchPoint = 0;
  std::deque<std::string> privateTags;
  std::deque<std::shared_ptr<RkSeiInfoClz>> seiInfos;
  float playbackRate = 1.0f;
  int32_t playbackRateId = 0;
  std::shared_ptr<RkHDR10StaticMetadata> hdr10StaticMetadata;
  std::shared_ptr<RkHDRVividDynamicMetadata> hdrVividDynamicMetadata;
};

class RkAVDataEndingEvent {
 public:
  enum Flag : uint32_t {
    EOS = 0x1,
    SLICE_EOS = 0x2,
    LOOPBACK_END = 0x4,
  };

  void reset();
  void merge(const RkAVDataEndingEvent& other);
  std::string toString() const;
  // True only when no flag is set: no ending flag is metadata.
  bool containsOnlyMetadata() const;

  static const RkAVDataEventFlagInfo* flagTable(int* rows);

  uint32_t typeFlags = 0;
  int32_t sliceEos = -1;
};

// Copies one value between two events of the same type. `dst` and `src` are
// what the row's `value` accessor returned. Unknown kinds copy nothing.
void rkCopyEventField(void* dst, const void* src, int32_t kind);

// Frame side data from a starting event's HDR metadata (types 0 and 1).
void rkEventHdr10ToFrameSideData(const RkAVDataStartingEvent& event, RkFrame* frame);
void rkEventHdrVividToFrameSideData(const RkAVDataStartingEvent& event, RkFrame* frame);

struct RkAVDataEventSideDataConverter {
  uint32_t flag;
  void (*convert)(const RkAVDataStartingEvent& event, RkFrame* frame);
};
// {HDR10_STATIC_METADATA, Hdr10}, {HDR_VIVID_DYNAMIC_METADATA, HdrVivid}.
extern const RkAVDataEventSideDataConverter RkAVDataEventSideDataConverters[2];
// Runs every converter whose flag the event has.
void rkApplyEventSideDataConverters(const RkAVDataStartingEvent& event, RkFrame* frame);
