/*
 * Walks a static table of rows for each event type to merge, copy and print flag-set events, and
 * turns a starting event's HDR metadata into frame side data. A row ties a flag to an accessor,
 * which finds the value inside an event as an untyped pointer, and to a kind, which tells
 * rkCopyEventField and printValue what to cast that pointer back to. Merging ORs the flags and
 * then copies values for the flags set in the source. Side data goes through a second table, from
 * flag to converter function.
 */
#include "media/core/utils/RkAVDataEvents.h"

#include <cstring>
#include <sstream>

#include "media/core/utils/RkSeiInfoClz.h"

// The struct is copied byte for byte into side data sized by its sizeof, so a new field or changed
// padding would alter what readers of that entry receive. The build stops here instead.
static_assert(sizeof(RkHDRVividDynamicMetadata) == 222, "HDR Vivid side data is 222 bytes");

namespace {

using Start = RkAVDataStartingEvent;
using End = RkAVDataEndingEvent;

// The member is a template argument, so an instantiation is a plain function with the signature
// the table's value column needs. The cast is unchecked: the pointer must really refer to an E.
template <class E, class F, F E::*member>
void* fieldOf(void* event) {
  return &(static_cast<E*>(event)->*member);
}
// Used for the rate row, whose copy and print cases cast the pointer back to a starting event;
// that kind therefore cannot be used in the ending table.
void* wholeEvent(void* event) { return event; }

// Kind and accessor type must agree in each row, since the compiler cannot check them through
// void*. Row order is also the order in which toString prints the flags.
const RkAVDataEventFlagInfo kStartingRows[] = {
    {Start::DEF_SWITCH_POINT, "DEF_SWITCH_POINT", &fieldOf<Start, int32_t, &Start::defSwitchPoint>,
     RK_EVENT_VALUE_INT32, false},
    {Start::PTS_DISCONTINUOUS, "PTS_DISCONTINUOUS", nullptr, RK_EVENT_VALUE_NONE, false},
    {Start::PRIVATE_TAG, "PRIVATE_TAG", &fieldOf<Start, std::deque<std::string>, &Start::privateTags>,
     RK_EVENT_VALUE_STRING_QUEUE, false},
    {Start::SW_TO_MC, "SW_TO_MC", nullptr, RK_EVENT_VALUE_NONE, false},
    {Start::SLICE_START, "SLICE_START", &fieldOf<Start, int32_t, &Start::sliceStart>, RK_EVENT_VALUE_INT32, false},
    {Start::LOOPBACK_START, "LOOPBACK_START", nullptr, RK_EVENT_VALUE_NONE, false},
    {Start::AUDIO_SWITCH_POINT, "AUDIO_SWITCH_POINT", &fieldOf<Start, int64_t, &Start::audioSwitchPoint>,
     RK_EVENT_VALUE_INT64, false},
    {Start::VIDEO_SEI_INFO, "VIDEO_SEI_INFO",
     &fieldOf<Start, std::deque<std::shared_ptr<RkSeiInfoClz>>, &Start::seiInfos>, RK_EVENT_VALUE_SEI_QUEUE, true},
    {Start::CHANGE_PLAYBACK_RATE, "CHANGE_PLAYBACK_RATE", &wholeEvent, RK_EVENT_VALUE_RATE, false},
    {Start::PRG_CHANGE_POINT, "PRG_CHANGE_POINT", &fieldOf<Start, int32_t, &Start::prgChangePoint>,
     RK_EVENT_VALUE_INT32, false},
    {Start::HDR10_STATIC_METADATA, "HDR10_STATIC_METADATA",
     &fieldOf<Start, std::shared_ptr<RkHDR10StaticMetadata>, &Start::hdr10StaticMetadata>, RK_EVENT_VALUE_HDR10,
     true},
    {Start::HDR_VIVID_DYNAMIC_METADATA, "HDR_VIVID_DYNAMIC_METADATA",
     &fieldOf<Start, std::shared_ptr<RkHDRVividDynamicMetadata>, &Start::hdrVividDynamicMetadata>,
     RK_EVENT_VALUE_HDR_VIVID, true},
    {Start::TRACK_SWITCH_POINT, "TRACK_SWITCH_POINT", &fieldOf<Start, int32_t, &Start::trackSwitchPoint>,
     RK_EVENT_VALUE_INT32, false},
};

const RkAVDataEventFlagInfo kEndingRows[] = {
    {End::EOS, "EOS", nullptr, RK_EVENT_VALUE_NONE, false},
    {End::SLICE_EOS, "SLICE_EOS", &fieldOf<End, int32_t, &End::sliceEos>, RK_EVENT_VALUE_INT32, false},
    {End::LOOPBACK_END, "LOOPBACK_END", nullptr, RK_EVENT_VALUE_NONE, false},
};

template <size_t N>
void mergeRows(const RkAVDataEventFlagInfo (&rows)[N], void* dst, const void* src, uint32_t srcFlags) {
  for (const RkAVDataEventFlagInfo& row : rows) {
    // Values whose flag is not set in the source stay as they are in dst. With srcFlags 0x12,
    // PTS_DISCONTINUOUS passes the flag test but has no accessor, so only sliceStart is copied.
    if (!(srcFlags & row.flag) || !row.value) continue;
    rkCopyEventField(row.value(dst), row.value(const_cast<void*>(src)), row.kind);
  }
}

// The value printed behind a flag's name.
void printValue(std::ostringstream& out, const RkAVDataEventFlagInfo& row, void* event) {
  if (!row.value) return;
  const void* v = row.value(event);
  switch (row.kind) {
    case RK_EVENT_VALUE_INT32:
      out << '(' << *static_cast<const int32_t*>(v) << ')';
      break;
    case RK_EVENT_VALUE_INT64:
      out << '(' << *static_cast<const int64_t*>(v) << ')';
      break;
    case RK_EVENT_VALUE_BOOL:
      out << '(' << (*static_cast<const bool*>(v) ? "true" : "false") << ')';
      break;
    case RK_EVENT_VALUE_RATE: {
      const auto* e = static_cast<const Start*>(v);
      out << "(rate:" << e->playbackRate << ",id:" << e->playbackRateId << ')';
      break;
    }
    case RK_EVENT_VALUE_SEI_QUEUE: {
      const auto& infos = *static_cast<const std::deque<std::shared_ptr<RkSeiInfoClz>>*>(v);
      out << '(';
      for (size_t i = 0; i < infos.size(); ++i) {
        if (i) out << '|';
        // A null handle in the queue counts as 0, so two entries, the second null, print like
        // (infoCount[0]:2|infoCount[1]:0).
        out << "infoCount[" << i << "]:" << (infos[i] ? infos[i]->count() : 0);
      }
      out << ')';
      break;
    }
    default:
      break;  // strings, queues of strings and metadata print nothing
  }
}

// A starting event with typeFlags 0x12 and sliceStart 3 gives
// "typeFlags:PTS_DISCONTINUOUS|SLICE_START(3)".
template <size_t N>
std::string printRows(const RkAVDataEventFlagInfo (&rows)[N], uint32_t flags, const void* event) {
  std::ostringstream out;
  out << "typeFlags:";
  bool any = false;
  for (const RkAVDataEventFlagInfo& row : rows) {
    if (!(flags & row.flag)) continue;
    if (any) out << '|';
    any = true;
    out << row.name;
    printValue(out, row, const_cast<void*>(event));
  }
  // Also reached when the set bits match no row: 0x2000 in a starting event prints NONE.
  if (!any) out << "NONE";
  return out.str();
}

template <size_t N>
uint32_t metadataMask(const RkAVDataEventFlagInfo (&rows)[N]) {
  uint32_t mask = 0;
  for (const RkAVDataEventFlagInfo& row : rows) {
    if (row.metadataOnly) mask |= row.flag;
  }
  return mask;
}

}  // namespace

// Numbers and strings are overwritten, queues are appended to, and metadata handles are shared,
// not cloned; a null source handle replaces the one in dst too. The kind must fit both pointers,
// as nothing here can verify it.
void rkCopyEventField(void* dst, const void* src, int32_t kind) {
  // Equal pointers must stop here: the queue cases would otherwise insert a deque's own range into
  // itself, which the standard library does not allow.
  if (!dst || !src || dst == src) return;
  switch (kind) {
    case RK_EVENT_VALUE_STRING:
      *static_cast<std::string*>(dst) = *static_cast<const std::string*>(src);
      break;
    case RK_EVENT_VALUE_INT32:
      *static_cast<int32_t*>(dst) = *static_cast<const int32_t*>(src);
      break;
    case RK_EVENT_VALUE_INT64:
      *static_cast<int64_t*>(dst) = *static_cast<const int64_t*>(src);
      break;
    case RK_EVENT_VALUE_BOOL:
      *static_cast<bool*>(dst) = *static_cast<const bool*>(src);
      break;
    case RK_EVENT_VALUE_STRING_QUEUE: {
      auto& to = *static_cast<std::deque<std::string>*>(dst);
      const auto& from = *static_cast<const std::deque<std::string>*>(src);
      // Incoming tags go behind those already held, in their order, and duplicates are kept.
      to.insert(to.end(), from.begin(), from.end());
      break;
    }
    case RK_EVENT_VALUE_RATE: {
      auto* to = static_cast<Start*>(dst);
      const auto* from = static_cast<const Start*>(src);
      to->playbackRate = from->playbackRate;
      to->playbackRateId = from->playbackRateId;
      break;
    }
    case RK_EVENT_VALUE_SEI_QUEUE: {
      auto& to = *static_cast<std::deque<std::shared_ptr<RkSeiInfoClz>>*>(dst);
      const auto& from = *static_cast<const std::deque<std::shared_ptr<RkSeiInfoClz>>*>(src);
      to.insert(to.end(), from.begin(), from.end());
      break;
    }
    case RK_EVENT_VALUE_HDR10:
      *static_cast<std::shared_ptr<RkHDR10StaticMetadata>*>(dst) =
          *static_cast<const std::shared_ptr<RkHDR10StaticMetadata>*>(src);
      break;
    case RK_EVENT_VALUE_HDR_VIVID:
      *static_cast<std::shared_ptr<RkHDRVividDynamicMetadata>*>(dst) =
          *static_cast<const std::shared_ptr<RkHDRVividDynamicMetadata>*>(src);
      break;
    default:
      break;
  }
}

// ------------------------------------------------------------ starting event

void RkAVDataStartingEvent::reset() {
  // Clearing the flags alone would not do: merging appends to the queues, so leftover tags or SEI
  // entries would resurface with the next event merged in. The values match the member
  // initialisers in the class.
  typeFlags = 0;
  defSwitchPoint = -1;
  audioSwitchPoint = 0;
  sliceStart = -1;
  prgChangePoint = 0;
  trackSwitchPoint = 0;
  privateTags.clear();
  seiInfos.clear();
  playbackRate = 1.0f;
  playbackRateId = 0;
  hdr10StaticMetadata.reset();
  hdrVividDynamicMetadata.reset();
}

void RkAVDataStartingEvent::merge(const RkAVDataStartingEvent& other) {
  if (&other == this) {
    // Appending a queue to itself while walking it would invalidate the walk.
    const RkAVDataStartingEvent copy(other);
    // The copy has a different address, so the nested call takes the normal path and recursion
    // stops after one level. Tags and SEI entries end up doubled if their flags are set.
    merge(copy);
    return;
  }
  typeFlags |= other.typeFlags;
  mergeRows(kStartingRows, this, &other, other.typeFlags);
}

std::string RkAVDataStartingEvent::toString() const { return printRows(kStartingRows, typeFlags, this); }

// The mask is 0x80 | 0x400 | 0x800 = 0xC80. An event with 0x480 passes, 0x481 leaves the
// DEF_SWITCH_POINT bit and fails, and an event with no flags at all answers true.
bool RkAVDataStartingEvent::containsOnlyMetadata() const {
  return (typeFlags & ~metadataMask(kStartingRows)) == 0;
}

const RkAVDataEventFlagInfo* RkAVDataStartingEvent::flagTable(int* rows) {
  if (rows) *rows = static_cast<int>(sizeof(kStartingRows) / sizeof(kStartingRows[0]));
  return kStartingRows;
}

// -------------------------------------------------------------- ending event

void RkAVDataEndingEvent::reset() {
  typeFlags = 0;
  sliceEos = -1;
}

// Merging an event into itself needs no copy here: the flags stay the same and rkCopyEventField
// returns on equal pointers.
void RkAVDataEndingEvent::merge(const RkAVDataEndingEvent& other) {
  typeFlags |= other.typeFlags;
  mergeRows(kEndingRows, this, &other, other.typeFlags);
}

std::string RkAVDataEndingEvent::toString() const { return printRows(kEndingRows, typeFlags, this); }

bool RkAVDataEndingEvent::containsOnlyMetadata() const { return (typeFlags & ~metadataMask(kEndingRows)) == 0; }

const RkAVDataEventFlagInfo* RkAVDataEndingEvent::flagTable(int* rows) {
  if (rows) *rows = static_cast<int>(sizeof(kEndingRows) / sizeof(kEndingRows[0]));
  return kEndingRows;
}

// ------------------------------------------------------- frame side data

void rkEventHdr10ToFrameSideData(const RkAVDataStartingEvent& event, RkFrame* frame) {
  if (!frame || !(event.typeFlags & RkAVDataStartingEvent::HDR10_STATIC_METADATA)) return;
  RkSideDataEntry* entry =
      rkFrameNewSideData(frame, RK_FRAME_DATA_HDR10_STATIC_METADATA, RK_HDR10_STATIC_METADATA_SIZE);
  if (entry && event.hdr10StaticMetadata) {
    memcpy(entry->data, event.hdr10StaticMetadata->bytes, RK_HDR10_STATIC_METADATA_SIZE);
  }
}

void rkEventHdrVividToFrameSideData(const RkAVDataStartingEvent& event, RkFrame* frame) {
  if (!frame || !(event.typeFlags & RkAVDataStartingEvent::HDR_VIVID_DYNAMIC_METADATA)) return;
  RkSideDataEntry* entry = rkFrameNewSideData(frame, RK_FRAME_DATA_HDR_VIVID_DYNAMIC_METADATA,
                                              static_cast<int32_t>(sizeof(RkHDRVividDynamicMetadata)));
  if (entry && event.hdrVividDynamicMetadata) {
    // The frame gets its own bytes, so it does not depend on the event's handle afterwards.
    memcpy(entry->data, event.hdrVividDynamicMetadata.get(), sizeof(RkHDRVividDynamicMetadata));
  }
}

const RkAVDataEventSideDataConverter RkAVDataEventSideDataConverters[2] = {
    {RkAVDataStartingEvent::HDR10_STATIC_METADATA, &rkEventHdr10ToFrameSideData},
    {RkAVDataStartingEvent::HDR_VIVID_DYNAMIC_METADATA, &rkEventHdrVividToFrameSideData},
};

// The converters test their flag and the frame pointer again, so they can also be called directly.
// With typeFlags 0xC00 both run, HDR10 first.
void rkApplyEventSideDataConverters(const RkAVDataStartingEvent& event, RkFrame* frame) {
  if (event.typeFlags == 0) return;
  for (const RkAVDataEventSideDataConverter& row : RkAVDataEventSideDataConverters) {
    if (event.typeFlags & row.flag) row.convert(event, frame);
  }
}
