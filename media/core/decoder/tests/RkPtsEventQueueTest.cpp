// The pts-keyed event queues: events of packets in decode order ride on the
// first frame whose pts reaches the packet's, on the real output order of a
// B-frame clip, and the rules for unknown pts and clearing.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <sstream>

#include "media/core/decoder/IRkDecoder.h"
#include "media/core/decoder/RkPtsEventQueue.h"
#include "media/core/testing/RkCoreLogCapture.h"
#include "media/core/testing/RkDecodeTestMedia.h"
#include "media/core/utils/RkErrorCode.h"
#include "media/core/utils/RkMediaRecords.h"
#include "support/testing/RunProcess.h"

namespace {

RkAVDataStartingEvent starting(uint32_t flags, int32_t defSwitch = -1) {
  RkAVDataStartingEvent event;
  event.typeFlags = flags;
  event.defSwitchPoint = defSwitch;
  return event;
}

RkAVDataEndingEvent ending(uint32_t flags) {
  RkAVDataEndingEvent event;
  event.typeFlags = flags;
  return event;
}

TEST(RkPtsEventQueue, PopTakesEverythingUpToThePts) {
  RkStartingEventQueue queue("test");
  queue.pushStartingEventPair(300, starting(RkAVDataStartingEvent::DEF_SWITCH_POINT, 3));
  queue.pushStartingEventPair(100, starting(RkAVDataStartingEvent::PTS_DISCONTINUOUS));
  queue.pushStartingEventPair(200, starting(0));
  EXPECT_EQ(queue.maxPtsUs(), 300);
  EXPECT_EQ(queue.pop(50).typeFlags, 0u);
  EXPECT_EQ(queue.pop(200).typeFlags, RkAVDataStartingEvent::PTS_DISCONTINUOUS);
  EXPECT_EQ(queue.size(), 1u);
  const RkAVDataStartingEvent last = queue.pop(INT64_MAX);
  EXPECT_EQ(last.typeFlags, RkAVDataStartingEvent::DEF_SWITCH_POINT);
  EXPECT_EQ(last.defSwitchPoint, 3);
  EXPECT_EQ(queue.size(), 0u);
}

TEST(RkPtsEventQueue, StartingEventWithoutPtsWaitsForTheNextPacket) {
  RkStartingEventQueue queue("test");
  queue.pushStartingEventPair(INT64_MIN, starting(RkAVDataStartingEvent::DEF_SWITCH_POINT, 5));
  EXPECT_EQ(queue.size(), 0u);
  queue.pushStartingEventPair(400, starting(RkAVDataStartingEvent::CHANGE_PLAYBACK_RATE));
  EXPECT_EQ(queue.pop(399).typeFlags, 0u);
  const RkAVDataStartingEvent both = queue.pop(400);
  EXPECT_EQ(both.typeFlags, RkAVDataStartingEvent::DEF_SWITCH_POINT | RkAVDataStartingEvent::CHANGE_PLAYBACK_RATE);
  EXPECT_EQ(both.defSwitchPoint, 5);
}

TEST(RkPtsEventQueue, EndingEventWithoutPtsWaitsForTheEndOfTheDrain) {
  RkEndingEventQueue queue("test");
  queue.pushEndingEventPair(100, ending(0));
  queue.pushEndingEventPair(500, ending(0));
  queue.pushEndingEventPair(300, ending(0));
  queue.pushEndingEventPair(INT64_MIN, ending(RkAVDataEndingEvent::EOS));
  EXPECT_EQ(queue.maxPtsUs(), 500);
  // The frame with the largest pts is not yet the end: a reordered frame or
  // one without a pts may still come out of the drain.
  EXPECT_EQ(queue.pop(500).typeFlags, 0u);
  EXPECT_EQ(queue.pop(INT64_MIN).typeFlags, 0u);
  EXPECT_EQ(queue.pop(INT64_MAX).typeFlags, RkAVDataEndingEvent::EOS);
  // After a clear the same holds with nothing known.
  queue.pushEndingEventPair(700, ending(0));
  queue.clear();
  EXPECT_EQ(queue.maxPtsUs(), INT64_MIN);
  EXPECT_EQ(queue.size(), 0u);
  queue.pushEndingEventPair(INT64_MIN, ending(RkAVDataEndingEvent::SLICE_EOS));
  EXPECT_EQ(queue.maxPtsUs(), INT64_MIN);
  EXPECT_EQ(queue.pop(1000000).typeFlags, 0u);
  EXPECT_EQ(queue.pop(INT64_MAX).typeFlags, RkAVDataEndingEvent::SLICE_EOS);
}

TEST(RkPtsEventQueue, EmptyPopLogsNothing) {
  RkCoreLogCapture capture;
  RkEndingEventQueue queue("quiet");
  capture.take();
  const RkAVDataEndingEvent none = queue.pop(INT64_MAX);
  EXPECT_EQ(none.typeFlags, 0u);
  EXPECT_EQ(none.sliceEos, -1);
  EXPECT_TRUE(capture.take().empty());
}

TEST(RkPtsEventQueue, PendingEventsFollowTheirRules) {
  RkStartingEventQueue startingQueue("s");
  RkEndingEventQueue endingQueue("e");
  RkAVDataStartingEvent pendingStarting = starting(RkAVDataStartingEvent::DEF_SWITCH_POINT, 1);
  RkAVDataEndingEvent pendingEnding = ending(RkAVDataEndingEvent::SLICE_EOS);
  // No pts: the starting event waits, the ending event waits for the end
  // of the drain.
  rkPushPendingEvents(startingQueue, endingQueue, INT64_MIN, pendingStarting, pendingEnding);
  EXPECT_EQ(pendingStarting.typeFlags, RkAVDataStartingEvent::DEF_SWITCH_POINT);
  EXPECT_EQ(pendingEnding.typeFlags, 0u);
  EXPECT_EQ(startingQueue.size(), 0u);
  EXPECT_EQ(endingQueue.size(), 1u);
  // A known pts takes the pending starting event and marks the packet in
  // both queues.
  rkPushPendingEvents(startingQueue, endingQueue, 40, pendingStarting, pendingEnding);
  EXPECT_EQ(pendingStarting.typeFlags, 0u);
  EXPECT_EQ(startingQueue.size(), 1u);
  EXPECT_EQ(endingQueue.size(), 2u);
  EXPECT_EQ(endingQueue.maxPtsUs(), 40);
  // Nothing pending and no pts: nothing.
  rkPushPendingEvents(startingQueue, endingQueue, INT64_MIN, pendingStarting, pendingEnding);
  EXPECT_EQ(startingQueue.size(), 1u);
  EXPECT_EQ(endingQueue.size(), 2u);
  EXPECT_EQ(startingQueue.pop(40).typeFlags, RkAVDataStartingEvent::DEF_SWITCH_POINT);
  EXPECT_EQ(endingQueue.pop(40).typeFlags, 0u);
  EXPECT_EQ(endingQueue.pop(INT64_MAX).typeFlags, RkAVDataEndingEvent::SLICE_EOS);
}

// The B-frame clip's packets in decode order (their pts as ffprobe lists
// them) go through the real decoder; an event on any one packet must arrive
// with the first frame whose pts reaches that packet's pts.
TEST(RkPtsEventQueue, EventsRideOnTheRightFramesOfABFrameClip) {
  std::string error;
  const std::string path = rkcore::testing::referenceMedia(
      "h264_bframes.mp4",
      {"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=1.2", "-c:v", "libx264", "-bf", "2", "-g", "12",
       "-pix_fmt", "yuv420p"},
      &error);
  ASSERT_FALSE(path.empty()) << error;
  auto stream = rkcore::testing::demuxFirstStream(path, 0);
  ASSERT_NE(stream, nullptr);

  // ffprobe's packet pts, decode order, in microseconds.
  const auto probed = vantel::testing::runProcess({"ffprobe", "-v", "error", "-select_streams", "v:0",
                                                   "-show_entries", "packet=pts_time", "-of", "csv=p=0", path});
  ASSERT_EQ(probed.status, 0) << probed.describe();
  std::vector<int64_t> packetPts;
  std::istringstream lines(probed.out);
  for (std::string line; std::getline(lines, line);)
    if (!line.empty()) packetPts.push_back(std::llround(std::stod(line) * 1e6));
  ASSERT_EQ(packetPts.size(), stream->packets.size());
  bool reordered = false;
  for (size_t i = 0; i < packetPts.size(); ++i) {
    EXPECT_EQ(stream->packets[i]->pts, packetPts[i]) << i;
    if (i > 0 && packetPts[i] < packetPts[i - 1]) reordered = true;
  }
  ASSERT_TRUE(reordered) << "the clip has no B-frames";

  // The real interleaving of pushes (per packet) and pops (per frame).
  struct Step {
    bool push;
    size_t packet;
    int64_t framePts;
  };
  std::vector<Step> steps;
  RkLowLevelDecoderConfigs config;
  config.codecParameters = stream->params;
  config.decodeThreadCount = 1;
  std::unique_ptr<IRkDecoder> decoder(createLowLevelDecoder(101));
  ASSERT_EQ(decoder->configure(config), RK_OK);
  ASSERT_EQ(decoder->open(), RK_OK);
  RkFrame* frame = nullptr;
  for (size_t i = 0; i <= stream->packets.size(); ++i) {
    const bool drain = i == stream->packets.size();
    ASSERT_EQ(decoder->sendOnePacket(drain ? nullptr : stream->packets[i]), RK_OK);
    if (!drain) steps.push_back({true, i, 0});
    while (decoder->receiveOneFrame(&frame) == RK_OK) steps.push_back({false, 0, frame->pts});
  }
  rkFrameFree(&frame);

  std::vector<int64_t> framePts;
  for (const Step& step : steps)
    if (!step.push) framePts.push_back(step.framePts);
  ASSERT_EQ(framePts.size(), packetPts.size());

  for (size_t carrier = 0; carrier < packetPts.size(); ++carrier) {
    int64_t expected = INT64_MAX;
    for (int64_t pts : framePts)
      if (pts >= packetPts[carrier]) expected = std::min(expected, pts);
    RkStartingEventQueue startingQueue("s");
    RkEndingEventQueue endingQueue("e");
    std::vector<int64_t> carriedBy;
    for (const Step& step : steps) {
      if (step.push) {
        RkAVDataStartingEvent pending =
            starting(step.packet == carrier ? uint32_t{RkAVDataStartingEvent::DEF_SWITCH_POINT} : 0u, 9);
        RkAVDataEndingEvent pendingEnding = ending(0);
        rkPushPendingEvents(startingQueue, endingQueue, stream->packets[step.packet]->pts, pending, pendingEnding);
      } else if (startingQueue.pop(step.framePts).typeFlags) {
        carriedBy.push_back(step.framePts);
      }
      if (!step.push) endingQueue.pop(step.framePts);
    }
    ASSERT_EQ(carriedBy.size(), 1u) << "packet " << carrier;
    EXPECT_EQ(carriedBy[0], expected) << "packet " << carrier;
    EXPECT_EQ(startingQueue.size(), 0u);
    EXPECT_EQ(endingQueue.size(), 0u);
  }
}

}  // namespace
