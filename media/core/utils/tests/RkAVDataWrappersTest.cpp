// Packet, frame and codec-parameters wrappers: copies share the packet or
// frame (one reference each) and deep-copy the codec parameters.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "media/core/utils/RkCodecParametersWrapper.h"
#include "media/core/utils/RkFrameWrapper.h"
#include "media/core/utils/RkPacketWrapper.h"
#include "media/core/testing/RkCoreLogCapture.h"

namespace {

// A fresh frame with its reference count, as the decoders make them.
RkFrame* newFrame() {
  RkFrame* frame = rkFrameAlloc();
  rkFrameReset(frame);
  return frame;
}

// malloc leaves the fields undefined, so rkPacketInit has to run before duration, size and pts are
// set. The packet leaves here with a count of one, and the wrapper whose packet field is set to it
// takes that reference over.
RkPacket* newPacket(int64_t duration, int32_t size, int64_t pts) {
  auto* packet = static_cast<RkPacket*>(malloc(sizeof(RkPacket)));
  rkPacketInit(packet);
  packet->duration = duration;
  packet->size = size;
  packet->pts = pts;
  return packet;
}

// Both overloads read the count with no null check, so call them only while at least one wrapper
// still holds the object. After the last holder lets go, the pointer dangles.
int refs(const RkPacket* p) { return p->ownership->refCount->count; }
int refs(const RkFrame* f) { return f->ownership->refCount->count; }

// extradataSize counts the 4 payload bytes only; the 32 bytes allocated behind them stay zero from
// calloc. The caller owns the result and frees it with rkCodecParametersFree.
RkCodecParameters* videoParams(int width) {
  RkCodecParameters* params = rkCodecParametersAlloc();
  params->codecId = 26;
  params->width = width;
  params->extradataSize = 4;
  params->extradata = static_cast<uint8_t*>(calloc(1, 4 + 32));
  memcpy(params->extradata, "\x01\x02\x03\x04", 4);
  return params;
}

}  // namespace

// The source fields get values that differ from the cleared state, such as mediaType 0 against -1,
// so a field the copy forgets shows up.
TEST(RkPacketWrapper, CopySharesThePacketAndClearGivesTheReferenceBack) {
  RkPacket* packet = newPacket(40000, 1234, 90000);
  RkPacketWrapper source;
  source.packet = packet;  // the wrapper holds the creator's reference
  source.mediaType = 0;
  source.readCostUs = 17;
  source.playingRate = 2.0f;
  source.playingRateId = 3;
  source.startingEvent.typeFlags = RkAVDataStartingEvent::PRIVATE_TAG;
  source.startingEvent.privateTags = {"tag"};
  source.endingEvent.typeFlags = RkAVDataEndingEvent::EOS;
  RkCodecParameters* params = videoParams(640);
  // Passing true creates the nested wrapper on demand; with false, a packet wrapper that has none
  // returns null.
  source.getCodecParametersWrapper(true)->setVideoCodecParams(params);

  RkPacketWrapper copy;
  ASSERT_TRUE(copy.copyFrom(&source));
  EXPECT_EQ(copy.packet, packet);
  EXPECT_EQ(refs(packet), 2);
  EXPECT_EQ(copy.mediaType, 0);
  EXPECT_EQ(copy.readCostUs, 17);
  EXPECT_FLOAT_EQ(copy.playingRate, 2.0f);
  EXPECT_EQ(copy.playingRateId, 3);
  EXPECT_EQ(copy.startingEvent.privateTags.size(), 1u);
  EXPECT_EQ(copy.endingEvent.typeFlags, RkAVDataEndingEvent::EOS);
  // Codec parameters are deep copies, never shared.
  ASSERT_NE(copy.codecParams, nullptr);
  ASSERT_NE(copy.codecParams, source.codecParams);
  ASSERT_NE(copy.codecParams->videoParams, nullptr);
  EXPECT_NE(copy.codecParams->videoParams, source.codecParams->videoParams);
  EXPECT_NE(copy.codecParams->videoParams->extradata, params->extradata);
  EXPECT_EQ(copy.codecParams->videoParams->width, 640);
  EXPECT_EQ(copy.codecParams->audioParams, nullptr);

  int64_t duration = 0, size = 0, pts = 0;
  copy.getPacketInfo(&duration, &size, &pts);
  EXPECT_EQ(duration, 40000);
  EXPECT_EQ(size, 1234);
  EXPECT_EQ(pts, 90000);

  // Copying onto itself keeps everything.
  ASSERT_TRUE(copy.copyFrom(&copy));
  // Self-copy is the risky case: releasing the destination first would also drop what is about to
  // be copied. A count still at 2 shows that no reference was lost or added.
  EXPECT_EQ(copy.packet, packet);
  EXPECT_EQ(refs(packet), 2);
  EXPECT_FALSE(copy.copyFrom(nullptr));

  // Clearing drops this wrapper's reference only: the count goes from 2 to 1 and source keeps the
  // packet alive for the refs() call below.
  copy.clear();
  EXPECT_EQ(copy.packet, nullptr);
  EXPECT_EQ(copy.codecParams, nullptr);
  EXPECT_EQ(copy.mediaType, -1);
  EXPECT_EQ(copy.playingRateId, -1);
  EXPECT_EQ(copy.startingEvent.typeFlags, 0u);
  EXPECT_EQ(refs(packet), 1);
  // The three variables still hold 40000, 1234 and 90000 from the earlier call, so the zeros prove
  // that getPacketInfo writes its outputs even without a packet.
  copy.getPacketInfo(&duration, &size, &pts);
  EXPECT_EQ(duration, 0);
  EXPECT_EQ(size, 0);
  EXPECT_EQ(pts, 0);
  // source is still alive here and is destroyed after this line, so freeing params is only
  // possible because the setter made its own copy.
  rkCodecParametersFree(&params);
}

TEST(RkPacketWrapper, CopyReplacesWhatTheDestinationHeld) {
  RkPacket* first = newPacket(1, 1, 1);
  RkPacket* second = newPacket(2, 2, 2);
  RkPacketWrapper a;
  a.packet = first;
  // Gives a nested parameters that b lacks, so the copy has something to remove.
  a.getCodecParametersWrapper(true);
  RkPacketWrapper b;
  b.packet = second;
  // This takes the count of first from 1 to 0, so first must not be dereferenced from here on.
  ASSERT_TRUE(a.copyFrom(&b));
  EXPECT_EQ(a.packet, second);
  EXPECT_EQ(a.codecParams, nullptr);  // b has none
  EXPECT_EQ(refs(second), 2);
  // `first` lost its only holder and is gone (ASan would report otherwise).
  EXPECT_EQ(b.getCodecParametersWrapper(false), nullptr);
}

TEST(RkCodecParametersWrapper, SettersCopyAndNullFrees) {
  // The capture has to exist before the wrapper does, because the constructor's own log line is
  // checked next.
  RkCoreLogCapture log;
  RkCodecParametersWrapper wrapper;
  EXPECT_TRUE(log.contains("Constructor."));
  RkCodecParameters* audio = rkCodecParametersAlloc();
  audio->sampleRate = 48000;
  wrapper.setAudioCodecParams(audio);
  audio->sampleRate = 8000;  // the wrapper holds its own copy
  ASSERT_NE(wrapper.audioParams, nullptr);
  EXPECT_EQ(wrapper.audioParams->sampleRate, 48000);
  wrapper.extraInfos.rotation = 90;
  wrapper.extraInfos.codecParamsId = 4;

  RkCodecParametersWrapper copy(wrapper);
  EXPECT_TRUE(log.contains("Copy Constructor."));
  EXPECT_EQ(copy.extraInfos.rotation, 90);
  EXPECT_EQ(copy.extraInfos.codecParamsId, 4);
  ASSERT_NE(copy.audioParams, nullptr);
  EXPECT_NE(copy.audioParams, wrapper.audioParams);

  RkCodecParametersWrapper empty;
  // copy still carries rotation 90 here, so the 0 below shows that extraInfos is overwritten along
  // with the audio parameters.
  copy.copyFrom(empty);  // the other lacks audio: freed here
  EXPECT_EQ(copy.audioParams, nullptr);
  EXPECT_EQ(copy.extraInfos.rotation, 0);
  wrapper.setAudioCodecParams(nullptr);
  EXPECT_EQ(wrapper.audioParams, nullptr);
  rkCodecParametersFree(&audio);
}

// decoderTag belongs to the destination wrapper: neither copyFrom nor clear touches it. Hence copy
// starts at 77 against the source's 9 and must still read 77 at both checks.
TEST(RkFrameWrapper, CopySharesTheFrameAndKeepsTheDecoderTag) {
  RkFrame* frame = newFrame();
  frame->duration = 33333;
  frame->pts = 1000;
  RkFrameWrapper source;
  source.frame = frame;
  source.unscaledPtsUs = 500;
  source.playingRate = 0.5f;
  source.playingRateId = 4;
  source.decoderTag = 9;
  source.readCostUs = 1;
  source.decodeCostUs = 2;
  source.renderCostUs = 3;
  source.statistics[3] = 4;
  source.decoderDropFrameCount = 5;
  source.endingEvent.typeFlags = RkAVDataEndingEvent::SLICE_EOS;
  source.endingEvent.sliceEos = 2;

  RkFrameWrapper copy;
  copy.decoderTag = 77;
  ASSERT_TRUE(copy.copyFrom(&source));
  EXPECT_EQ(copy.frame, frame);
  EXPECT_EQ(refs(frame), 2);
  EXPECT_EQ(copy.unscaledPtsUs, 500);
  EXPECT_EQ(copy.playingRateId, 4);
  EXPECT_EQ(copy.decoderTag, 77);
  EXPECT_EQ(copy.readCostUs, 1);
  EXPECT_EQ(copy.decodeCostUs, 2);
  EXPECT_EQ(copy.renderCostUs, 3);
  EXPECT_EQ(copy.statistics[3], 4);
  EXPECT_EQ(copy.decoderDropFrameCount, 5);
  EXPECT_EQ(copy.endingEvent.sliceEos, 2);

  // size starts at -1 so that the expected 0 can only come from getFrameInfo, which reports no
  // byte size for this frame.
  int64_t duration = 0, size = -1, pts = 0;
  copy.getFrameInfo(&duration, &size, &pts);
  EXPECT_EQ(duration, 33333);
  EXPECT_EQ(size, 0);
  EXPECT_EQ(pts, 1000);

  copy.clear();
  EXPECT_EQ(copy.frame, nullptr);
  // The cleared timestamp is RK_NOPTS and not 0, since 0 would read as a real position. The costs
  // and statistics do go back to 0.
  EXPECT_EQ(copy.unscaledPtsUs, RK_NOPTS);
  EXPECT_EQ(copy.decodeCostUs, 0);
  EXPECT_EQ(copy.statistics[3], 0);
  EXPECT_EQ(copy.decoderTag, 77);
  EXPECT_EQ(refs(frame), 1);
  copy.getFrameInfo(&duration, &size, &pts);
  EXPECT_EQ(duration, 0);
  EXPECT_EQ(pts, 0);
}
