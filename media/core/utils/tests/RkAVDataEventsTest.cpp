// Starting and ending events: merging, copying, printing and the frame side
// data made from their HDR metadata.

#include "media/core/utils/RkAVDataEvents.h"

#include <gtest/gtest.h>

#include <cstring>

#include "media/core/utils/RkSeiInfoClz.h"

namespace {

using Start = RkAVDataStartingEvent;
using End = RkAVDataEndingEvent;

// A count of 0 gives a holder without a list, because rkSeiInfoListAlloc refuses 0 anyway; the
// holder's count() then answers 0. The holder frees the list with its last reference.
std::shared_ptr<RkSeiInfoClz> seiWith(int count) {
  return std::make_shared<RkSeiInfoClz>(count > 0 ? rkSeiInfoListAlloc(count) : nullptr);
}

}  // namespace

// Each row fills a fresh event and compares the whole printed text. The expected order is that of
// the flag bits, whatever order the row names them in.
TEST(RkAVDataEvents, StartingEventPrintsSetFlagsInTableOrderWithTheirValues) {
  struct Case {
    const char* name;
    void (*fill)(Start&);
    const char* expected;
  };
  const Case cases[] = {
      {"empty", [](Start&) {}, "typeFlags:NONE"},
      {"int and rate",
       [](Start& e) {
         e.typeFlags = Start::CHANGE_PLAYBACK_RATE | Start::DEF_SWITCH_POINT;
         e.defSwitchPoint = 3;
         e.playbackRate = 1.5f;
         e.playbackRateId = 2;
       },
       "typeFlags:DEF_SWITCH_POINT(3)|CHANGE_PLAYBACK_RATE(rate:1.5,id:2)"},
      {"flags without values and int64",
       [](Start& e) {
         // 5000000000 does not fit in 32 bits, so a value narrowed on its way to the text would
         // fail this row.
         e.typeFlags = Start::PTS_DISCONTINUOUS | Start::LOOPBACK_START | Start::AUDIO_SWITCH_POINT;
         e.audioSwitchPoint = 5000000000LL;
       },
       "typeFlags:PTS_DISCONTINUOUS|LOOPBACK_START|AUDIO_SWITCH_POINT(5000000000)"},
      {"queues and metadata print no value",
       [](Start& e) {
         // The tag queue holds an entry, yet only the flag's name is expected in the text.
         e.typeFlags = Start::PRIVATE_TAG | Start::HDR10_STATIC_METADATA | Start::HDR_VIVID_DYNAMIC_METADATA;
         e.privateTags = {"a"};
       },
       "typeFlags:PRIVATE_TAG|HDR10_STATIC_METADATA|HDR_VIVID_DYNAMIC_METADATA"},
      {"sei counts",
       [](Start& e) {
         // One count is expected per queue element, in queue order. A null handle has to print 0,
         // just like a holder without a list, instead of being dereferenced.
         e.typeFlags = Start::VIDEO_SEI_INFO;
         e.seiInfos = {seiWith(2), seiWith(0), nullptr};
       },
       "typeFlags:VIDEO_SEI_INFO(infoCount[0]:2|infoCount[1]:0|infoCount[2]:0)"},
      {"rate keeps six digits",
       [](Start& e) {
         // One third is cut to 0.333333, while 1.5 above prints without padding zeros. The slice
         // start of 0 must still appear: the flag decides what is printed, not the value.
         e.typeFlags = Start::CHANGE_PLAYBACK_RATE | Start::TRACK_SWITCH_POINT | Start::SLICE_START;
         e.playbackRate = 1.0f / 3.0f;
         e.playbackRateId = -1;
         e.trackSwitchPoint = 9;
         e.sliceStart = 0;
       },
       "typeFlags:SLICE_START(0)|CHANGE_PLAYBACK_RATE(rate:0.333333,id:-1)|TRACK_SWITCH_POINT(9)"},
  };
  for (const Case& c : cases) {
    Start event;
    c.fill(event);
    EXPECT_EQ(event.toString(), c.expected) << c.name;
  }
}

// Checks the ending event from empty to merged to reset. An event without flags counts as metadata
// only, while EOS or a slice end does not.
TEST(RkAVDataEvents, EndingEventPrintsAndMerges) {
  End event;
  EXPECT_EQ(event.toString(), "typeFlags:NONE");
  EXPECT_TRUE(event.containsOnlyMetadata());
  event.typeFlags = End::EOS | End::SLICE_EOS;
  event.sliceEos = 4;
  EXPECT_EQ(event.toString(), "typeFlags:EOS|SLICE_EOS(4)");
  EXPECT_FALSE(event.containsOnlyMetadata());

  End into;
  // A value other than the default, so that a wrongly copied 8 and a wrong reset would both show.
  into.sliceEos = 1;
  End loop;
  loop.typeFlags = End::LOOPBACK_END;
  loop.sliceEos = 8;  // not copied: the source has no SLICE_EOS
  into.merge(loop);
  EXPECT_EQ(into.typeFlags, End::LOOPBACK_END);
  EXPECT_EQ(into.sliceEos, 1);
  // This source does have SLICE_EOS set, so its 4 replaces the 1, while LOOPBACK_END from the
  // earlier merge stays: flags are combined, not replaced.
  into.merge(event);
  EXPECT_EQ(into.typeFlags, End::EOS | End::SLICE_EOS | End::LOOPBACK_END);
  EXPECT_EQ(into.sliceEos, 4);
  into.reset();
  EXPECT_EQ(into.typeFlags, 0u);
  // The reset value is -1, not 0.
  EXPECT_EQ(into.sliceEos, -1);
}

// Pins down the three ways merge treats a field: queues grow at the end, plain values are
// overwritten only if the source has their flag, and metadata records are shared by handle.
TEST(RkAVDataEvents, MergeAppendsQueuesOverwritesValuesAndSharesMetadata) {
  Start into;
  into.typeFlags = Start::PRIVATE_TAG | Start::DEF_SWITCH_POINT;
  into.privateTags = {"b"};
  into.defSwitchPoint = 11;
  into.sliceStart = 5;
  const auto first = seiWith(1);
  // Queued without VIDEO_SEI_INFO in `into`; the merge must still append behind this handle
  // instead of replacing the queue.
  into.seiInfos = {first};

  Start other;
  other.typeFlags = Start::PRIVATE_TAG | Start::VIDEO_SEI_INFO | Start::HDR10_STATIC_METADATA;
  other.privateTags = {"a"};
  const auto second = seiWith(3);
  other.seiInfos = {second};
  other.hdr10StaticMetadata = std::make_shared<RkHDR10StaticMetadata>();
  other.sliceStart = 77;  // SLICE_START not set in `other`: not copied
  into.merge(other);

  EXPECT_EQ(into.typeFlags,
            Start::PRIVATE_TAG | Start::DEF_SWITCH_POINT | Start::VIDEO_SEI_INFO | Start::HDR10_STATIC_METADATA);
  // "b" before "a" shows that the target's own tags come first and that nothing is sorted.
  EXPECT_EQ(into.privateTags, (std::deque<std::string>{"b", "a"}));
  ASSERT_EQ(into.seiInfos.size(), 2u);
  // Comparing shared pointers checks identity: merging passes on the same SEI holders and does not
  // duplicate their lists.
  EXPECT_EQ(into.seiInfos[0], first);
  EXPECT_EQ(into.seiInfos[1], second);
  EXPECT_EQ(into.hdr10StaticMetadata, other.hdr10StaticMetadata);
  EXPECT_EQ(into.defSwitchPoint, 11);
  EXPECT_EQ(into.sliceStart, 5);

  // A rate change alone overwrites rate and id and nothing else.
  Start rate;
  rate.typeFlags = Start::CHANGE_PLAYBACK_RATE;
  rate.playbackRate = 2.0f;
  rate.playbackRateId = 7;
  into.merge(rate);
  EXPECT_FLOAT_EQ(into.playbackRate, 2.0f);
  EXPECT_EQ(into.playbackRateId, 7);
  EXPECT_EQ(into.privateTags.size(), 2u);
  EXPECT_EQ(into.defSwitchPoint, 11);

  // Merging an event into itself doubles its queues instead of corrupting them.
  into.merge(into);
  // Two tags and two SEI handles were queued before the call, so four of each are expected, in
  // repeated order.
  EXPECT_EQ(into.privateTags, (std::deque<std::string>{"b", "a", "b", "a"}));
  EXPECT_EQ(into.seiInfos.size(), 4u);
}

// Assignment, unlike merge, takes over the complete state of the source: queues are copied by
// value, metadata records stay shared.
TEST(RkAVDataEvents, AssignmentCopiesQueuesAndSharesHandles) {
  Start source;
  source.typeFlags = Start::PRIVATE_TAG | Start::HDR_VIVID_DYNAMIC_METADATA;
  source.privateTags = {"x", "y"};
  source.hdrVividDynamicMetadata = std::make_shared<RkHDRVividDynamicMetadata>();
  // AUDIO_SWITCH_POINT is not set in typeFlags, yet the value must arrive: assignment does not
  // look at the flags.
  source.audioSwitchPoint = 42;
  Start copy;
  // Has to be gone after the assignment; an assignment that appended would leave three tags.
  copy.privateTags = {"old"};
  copy = source;
  EXPECT_EQ(copy.typeFlags, source.typeFlags);
  EXPECT_EQ(copy.privateTags, source.privateTags);
  EXPECT_EQ(copy.audioSwitchPoint, 42);
  EXPECT_EQ(copy.hdrVividDynamicMetadata.get(), source.hdrVividDynamicMetadata.get());
  source.privateTags.push_back("z");
  EXPECT_EQ(copy.privateTags.size(), 2u);  // a copy, not the same queue
  copy.reset();
  EXPECT_EQ(copy.toString(), "typeFlags:NONE");
  EXPECT_TRUE(copy.privateTags.empty());
  EXPECT_EQ(copy.hdrVividDynamicMetadata, nullptr);
  // The copy's reset dropped its reference, so the source is the sole owner again and its record
  // is untouched.
  EXPECT_EQ(source.hdrVividDynamicMetadata.use_count(), 1);
}

// No flags at all counts as metadata only, and a single other flag beside a metadata flag is
// enough for false.
TEST(RkAVDataEvents, ContainsOnlyMetadataAcceptsOnlyMetadataFlags) {
  const struct {
    uint32_t flags;
    bool expected;
  } cases[] = {
      {0, true},
      {Start::VIDEO_SEI_INFO | Start::HDR10_STATIC_METADATA, true},
      {Start::HDR_VIVID_DYNAMIC_METADATA, true},
      {Start::VIDEO_SEI_INFO | Start::DEF_SWITCH_POINT, false},
      {Start::CHANGE_PLAYBACK_RATE, false},
      {0x80000000u, false},  // a bit no row names is not metadata
  };
  for (const auto& c : cases) {
    Start event;
    event.typeFlags = c.flags;
    EXPECT_EQ(event.containsOnlyMetadata(), c.expected) << std::hex << c.flags;
  }
}

// Row i must hold bit i, so the 13 starting flags fill bits 0 to 12 without gaps or repeats. A new
// flag needs its table row in the matching place and a new count here.
TEST(RkAVDataEvents, TablesListEveryFlagOnce) {
  int rows = 0;
  const RkAVDataEventFlagInfo* table = Start::flagTable(&rows);
  ASSERT_EQ(rows, 13);
  for (int i = 0; i < rows; ++i) EXPECT_EQ(table[i].flag, 1u << i) << table[i].name;
  table = End::flagTable(&rows);
  ASSERT_EQ(rows, 3);
  EXPECT_STREQ(table[2].name, "LOOPBACK_END");
}

// The kind passed in has to match the type behind both addresses. An unknown kind must leave the
// target alone, as the int32 that stays 1 shows.
TEST(RkAVDataEvents, CopyEventFieldByKind) {
  std::string s1 = "a", s2 = "b";
  rkCopyEventField(&s1, &s2, RK_EVENT_VALUE_STRING);
  EXPECT_EQ(s1, "b");
  bool b1 = false, b2 = true;
  rkCopyEventField(&b1, &b2, RK_EVENT_VALUE_BOOL);
  EXPECT_TRUE(b1);
  int64_t l1 = 0, l2 = -5;
  rkCopyEventField(&l1, &l2, RK_EVENT_VALUE_INT64);
  EXPECT_EQ(l1, -5);
  int32_t i1 = 1, i2 = 2;
  rkCopyEventField(&i1, &i2, 42);  // unknown kind: nothing
  EXPECT_EQ(i1, 1);
}

TEST(RkAVDataEvents, HdrMetadataBecomesFrameSideData) {
  RkFrame* frame = rkFrameAlloc();
  rkFrameReset(frame);
  ASSERT_NE(frame, nullptr);
  Start event;
  event.typeFlags = Start::HDR10_STATIC_METADATA | Start::HDR_VIVID_DYNAMIC_METADATA;
  event.hdr10StaticMetadata = std::make_shared<RkHDR10StaticMetadata>();
  // The bytes run 1, 2, 3 and so on, so a shifted or shortened copy cannot pass the memcmp below.
  for (int i = 0; i < RK_HDR10_STATIC_METADATA_SIZE; ++i) event.hdr10StaticMetadata->bytes[i] = uint8_t(i + 1);
  event.hdrVividDynamicMetadata = std::make_shared<RkHDRVividDynamicMetadata>();
  // The first field and the last gain element are marked to pin both ends of the 222-byte form:
  // offsets 0 and 221.
  event.hdrVividDynamicMetadata->system_start_code = 1;
  event.hdrVividDynamicMetadata->color_saturation_gain[15] = 0xAB;
  rkApplyEventSideDataConverters(event, frame);
  // One entry per flagged record, HDR10 ahead of HDR Vivid; the index checks below rely on that
  // order.
  ASSERT_EQ(frame->sideDataCount, 2);
  EXPECT_EQ(frame->sideData[0]->type, RK_FRAME_DATA_HDR10_STATIC_METADATA);
  ASSERT_EQ(frame->sideData[0]->size, 28);
  EXPECT_EQ(memcmp(frame->sideData[0]->data, event.hdr10StaticMetadata->bytes, 28), 0);
  EXPECT_EQ(frame->sideData[1]->type, RK_FRAME_DATA_HDR_VIVID_DYNAMIC_METADATA);
  ASSERT_EQ(frame->sideData[1]->size, 222);
  EXPECT_EQ(frame->sideData[1]->data[0], 1);
  EXPECT_EQ(frame->sideData[1]->data[221], 0xAB);

  // The flag without a record still makes a (zeroed) entry; no flag, no entry.
  Start flagOnly;
  flagOnly.typeFlags = Start::HDR10_STATIC_METADATA;
  rkEventHdr10ToFrameSideData(flagOnly, frame);
  // The frame already had an HDR10 entry, so the count stays 2, and its first byte goes from 1 to
  // 0: the entry is replaced, not added a second time.
  ASSERT_EQ(frame->sideDataCount, 2);
  EXPECT_EQ(frame->sideData[0]->data[0], 0);
  RkFrame* other = rkFrameAlloc();
  rkFrameReset(other);
  // Neither an event without flags nor the Vivid converter given an HDR10-only event may add an
  // entry.
  rkApplyEventSideDataConverters(Start(), other);
  rkEventHdrVividToFrameSideData(flagOnly, other);
  EXPECT_EQ(other->sideDataCount, 0);
  // A null frame must be tolerated; returning from the call is all that is checked.
  rkEventHdr10ToFrameSideData(event, nullptr);
  rkFrameRelease(other);
  rkFrameRelease(frame);
}
