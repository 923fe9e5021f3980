// The FFmpeg demuxer on a small file made by ffmpeg at test time: stream
// switching on hand-made packet sequences, seeking past the end, the packet
// marks it adds, and an open that blocks on a peer that never answers until
// the interrupt object says stop.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "media/core/demuxer/IRkDemuxer.h"
#include "media/core/demuxer/IRkDemuxerInterruptCallback.h"
#include "media/core/demuxer/RkFFmpegDemuxer.h"
#include "media/core/demuxer/RkStream.h"
#include "media/core/testing/RkSampleFolder.h"
#include "media/core/utils/RkErrorCode.h"
#include "media/core/utils/RkMediaEnums.h"
#include "media/core/utils/RkMediaRecords.h"
#include "support/testing/RunProcess.h"

extern "C" {
#include <libavutil/log.h>
}

namespace {

const std::string kCache = "rkcore-demuxer-samples";
const std::string kFile = kCache + "/streams.mkv";

// Streams: 0 video 320x240, 1 video 160x120, 2 audio, 3 audio, 4 subtitle,
// 5 subtitle.
class SampleFile : public testing::Environment {
 public:
  void SetUp() override {
    av_log_set_level(AV_LOG_QUIET);
    rkcore::testing::makeSampleFolderOnce(kCache, [](const std::string& work) {
      std::ofstream(work + "subs.srt") << "1\n00:00:00,100 --> 00:00:00,500\nhello\n\n"
                                           "2\n00:00:01,000 --> 00:00:01,500\nagain\n\n";
      const auto made = vantel::testing::runProcess(
          {"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=2",
           "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=2", "-i", work + "subs.srt", "-map",
           "0", "-map", "0", "-map", "1", "-map", "1", "-map", "2", "-map", "2", "-c:v", "libx264", "-bf", "2",
           "-s:v:1", "160x120", "-c:a", "aac", "-c:s", "srt", work + "streams.mkv"});
      ASSERT_EQ(made.status, 0) << made.describe();
    });
  }
};

[[maybe_unused]] testing::Environment* const kSample = testing::AddGlobalTestEnvironment(new SampleFile);

struct PacketDeleter {
  void operator()(RkPacket* packet) const { rkPacketFree(&packet); }
};
using PacketPtr = std::unique_ptr<RkPacket, PacketDeleter>;

PacketPtr handMade(int mediaType, int streamIndex, int64_t dts, std::vector<uint8_t> bytes = {0, 0, 1, 0x65, 1}) {
  auto* packet = static_cast<RkPacket*>(malloc(sizeof(RkPacket)));
  rkPacketInit(packet);
  packet->data = static_cast<uint8_t*>(malloc(bytes.size()));
  memcpy(packet->data, bytes.data(), bytes.size());
  packet->size = static_cast<int32_t>(bytes.size());
  packet->ownership->ownsData = 1;
  packet->mediaType = mediaType;
  packet->streamIndex = streamIndex;
  packet->dts = dts;
  packet->pts = dts;
  return PacketPtr(packet);
}

class RkFFmpegDemuxerTest : public testing::Test {
 protected:
  void SetUp() override {
    demuxer_.configure(IRkDemuxer::Config{});
    IRkDemuxer::OpenParams params;
    params.url = kFile;
    ASSERT_EQ(demuxer_.open(params), RK_OK);
  }
  void TearDown() override { demuxer_.close(); }

  struct Step {
    int mediaType;
    int stream;
    int64_t dts;
    int expected;        // result of updateAVStreamInfo
    bool streamChange;   // carries the stream-change mark
  };
  void run(const std::vector<Step>& steps) {
    for (size_t i = 0; i < steps.size(); ++i) {
      const Step& s = steps[i];
      PacketPtr packet = handMade(s.mediaType, s.stream, s.dts);
      EXPECT_EQ(demuxer_.updateAVStreamInfo(packet.get()), s.expected) << "step " << i;
      EXPECT_EQ((packet->flags & RK_PKT_FLAG_HLS_STREAM_CHANGE) != 0, s.streamChange) << "step " << i;
    }
  }

  RkFFmpegDemuxer demuxer_;
};

TEST_F(RkFFmpegDemuxerTest, OpensWithTheFirstStreamOfEachTypeCurrent) {
  std::string name;
  EXPECT_EQ(demuxer_.getFormatName(name), RK_OK);
  EXPECT_NE(name.find("matroska"), std::string::npos);
  EXPECT_EQ(demuxer_.getStreams().size(), 6u);
  EXPECT_EQ(demuxer_.getCurrentStreamIndex(RK_MEDIA_TYPE_VIDEO), 0);
  EXPECT_EQ(demuxer_.getCurrentStreamIndex(RK_MEDIA_TYPE_AUDIO), 2);
  EXPECT_EQ(demuxer_.getCurrentStreamIndex(RK_MEDIA_TYPE_SUBTITLE), 4);
  EXPECT_EQ(demuxer_.getCurrentStreamIndex(RK_MEDIA_TYPE_DATA), -1);
  ASSERT_NE(demuxer_.getCurrentStream(RK_MEDIA_TYPE_VIDEO), nullptr);
  EXPECT_EQ(demuxer_.getCurrentStream(RK_MEDIA_TYPE_VIDEO)->codecParams->width, 320);
  EXPECT_TRUE(demuxer_.hasStream(RK_MEDIA_TYPE_AUDIO));
  EXPECT_FALSE(demuxer_.hasStream(RK_MEDIA_TYPE_ATTACHMENT));
  RkDemuxerPropertyValue value;
  EXPECT_EQ(demuxer_.getProperty(RK_DEMUXER_PROPERTY_TIMELINE_START, &value), RK_OK);
  EXPECT_EQ(value.value, INT64_MIN);
  EXPECT_EQ(demuxer_.getProperty(RK_DEMUXER_PROPERTY_APPLIED_START_POS, &value), RK_OK);
  EXPECT_EQ(value.value, 0);
  EXPECT_EQ(demuxer_.getProperty(RK_DEMUXER_PROPERTY_HLS_SEPARATE_STREAM, nullptr), RK_ERROR_GENERAL_FAILED);
  // A source without programs: nothing to select.
  EXPECT_TRUE(demuxer_.getPrograms().empty());
  EXPECT_EQ(demuxer_.selectProgram(5), RK_OK);
}

TEST_F(RkFFmpegDemuxerTest, ReadPacketsCarryKeyIdrAndDurationMarks) {
  bool sawVideo = false;
  int subtitles = 0;
  for (int i = 0; i < 400; ++i) {
    RkPacket* raw = nullptr;
    const int result = demuxer_.readOnePacket(&raw);
    PacketPtr packet(raw);
    if (result == RK_ERROR_GENERAL_TRY_AGAIN) {
      // Only the streams that are not current are dropped.
      ASSERT_TRUE(packet);
      EXPECT_TRUE(packet->streamIndex == 1 || packet->streamIndex == 3) << packet->streamIndex;
      continue;
    }
    if (result == RK_ERROR_GENERAL_EOF) break;
    ASSERT_EQ(result, RK_OK);
    if (packet->streamIndex == 0 && !sawVideo) {
      sawVideo = true;
      EXPECT_TRUE(packet->flags & RK_PKT_FLAG_KEY);
      EXPECT_TRUE(packet->flags & RK_PKT_FLAG_IDR);
      EXPECT_EQ(packet->duration, 40000);
    }
    if (packet->mediaType == RK_MEDIA_TYPE_SUBTITLE) {
      // The subtitle stream selected at open takes over with its first packet.
      if (packet->streamIndex == 5) {
        EXPECT_EQ((packet->flags & RK_PKT_FLAG_HLS_STREAM_CHANGE) != 0, subtitles++ == 0);
      }
    }
  }
  EXPECT_TRUE(sawVideo);
  EXPECT_GT(subtitles, 0);
}

TEST_F(RkFFmpegDemuxerTest, AudioSwitchWaitsForTheNewStreamToCatchUp) {
  int index = 3;
  EXPECT_EQ(demuxer_.selectStream(RK_MEDIA_TYPE_AUDIO, index), RK_OK);
  run({
      {RK_MEDIA_TYPE_AUDIO, 2, 30000000, RK_OK, false},                       // old current, still delivered
      {RK_MEDIA_TYPE_AUDIO, 3, 29000000, RK_ERROR_GENERAL_TRY_AGAIN, false},  // behind the last audio
      {RK_MEDIA_TYPE_AUDIO, 3, 30040000, RK_OK, true},                        // takes over
      {RK_MEDIA_TYPE_AUDIO, 2, 30080000, RK_ERROR_GENERAL_TRY_AGAIN, false},  // old stream now dropped
      {RK_MEDIA_TYPE_AUDIO, 3, 30080000, RK_OK, false},
  });
  EXPECT_EQ(demuxer_.getCurrentStreamIndex(RK_MEDIA_TYPE_AUDIO), 3);

  // A stream far behind the last audio is another timeline: it takes over at once.
  index = 2;
  EXPECT_EQ(demuxer_.selectStream(RK_MEDIA_TYPE_AUDIO, index), RK_OK);
  run({
      {RK_MEDIA_TYPE_AUDIO, 3, 60000000, RK_OK, false},
      {RK_MEDIA_TYPE_AUDIO, 2, 30000000, RK_OK, true},
  });
}

// The prepare deselects every audio stream and selects the default one again.
// When nothing was read in between, that stream simply goes on: no stream
// change, which would make the audio decoder start over. Once packets were
// read (its own may have been skipped) or a seek came between, selecting it
// is a new start again, marked on its first packet.
TEST(RkFFmpegDemuxerAudioReselect, TheCurrentStreamWithNothingReadInBetweenIsNoStreamChange) {
  enum Between { kNothing, kAPacket, kASeek };
  struct Row {
    const char* name;
    bool all;  // deselectAllStreams, else deselectStream of stream 2
    Between between;
    int selected;
    bool change;  // the selected stream's first packet is marked
  };
  const Row rows[] = {
      {"all, same stream", true, kNothing, 2, false},
      {"one, same stream", false, kNothing, 2, false},
      {"all, another stream", true, kNothing, 3, true},
      {"all, a packet read", true, kAPacket, 2, true},
      {"all, a seek", true, kASeek, 2, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    RkFFmpegDemuxer demuxer;
    demuxer.configure(IRkDemuxer::Config{});
    IRkDemuxer::OpenParams params;
    params.url = kFile;
    ASSERT_EQ(demuxer.open(params), RK_OK);
    PacketPtr first = handMade(RK_MEDIA_TYPE_AUDIO, 2, 0);
    ASSERT_EQ(demuxer.updateAVStreamInfo(first.get()), RK_OK);  // delivered as the current stream
    if (row.all) {
      demuxer.deselectAllStreams(RK_MEDIA_TYPE_AUDIO);
    } else {
      demuxer.deselectStream(RK_MEDIA_TYPE_AUDIO, 2);
    }
    EXPECT_EQ(demuxer.getCurrentStreamIndex(RK_MEDIA_TYPE_AUDIO), -1);
    if (row.between == kAPacket) {
      PacketPtr video = handMade(RK_MEDIA_TYPE_VIDEO, 0, 40000);
      EXPECT_EQ(demuxer.updateAVStreamInfo(video.get()), RK_OK);
    } else if (row.between == kASeek) {
      EXPECT_EQ(demuxer.seek(0, 1), RK_OK);
    }
    int index = row.selected;
    EXPECT_EQ(demuxer.selectStream(RK_MEDIA_TYPE_AUDIO, index), RK_OK);
    EXPECT_EQ(demuxer.getCurrentStreamIndex(RK_MEDIA_TYPE_AUDIO), row.change ? -1 : row.selected);
    for (int64_t dts : {24000, 48000}) {
      PacketPtr packet = handMade(RK_MEDIA_TYPE_AUDIO, row.selected, dts);
      EXPECT_EQ(demuxer.updateAVStreamInfo(packet.get()), RK_OK) << dts;
      EXPECT_EQ((packet->flags & RK_PKT_FLAG_HLS_STREAM_CHANGE) != 0, row.change && dts == 24000) << dts;
    }
    EXPECT_EQ(demuxer.getCurrentStreamIndex(RK_MEDIA_TYPE_AUDIO), row.selected);
    // The other audio stream stays out.
    PacketPtr other = handMade(RK_MEDIA_TYPE_AUDIO, row.selected == 2 ? 3 : 2, 72000);
    EXPECT_EQ(demuxer.updateAVStreamInfo(other.get()), RK_ERROR_GENERAL_TRY_AGAIN);
    demuxer.close();
  }
}

TEST_F(RkFFmpegDemuxerTest, VideoSwitchAndLoneParameterSets) {
  // A lone picture parameter set is dropped; a sequence parameter set is not.
  PacketPtr pps = handMade(RK_MEDIA_TYPE_VIDEO, 0, 0, {0, 0, 1, 0x68, 0xCE});
  EXPECT_EQ(demuxer_.updateAVStreamInfo(pps.get()), RK_ERROR_GENERAL_TRY_AGAIN);
  PacketPtr sps = handMade(RK_MEDIA_TYPE_VIDEO, 0, 0, {0, 0, 1, 0x67, 0x42});
  EXPECT_EQ(demuxer_.updateAVStreamInfo(sps.get()), RK_OK);

  int index = 0;
  EXPECT_EQ(demuxer_.selectStream(RK_MEDIA_TYPE_VIDEO, index), RK_ERROR_GENERAL_FAILED);  // already current
  index = 1;
  EXPECT_EQ(demuxer_.selectStream(RK_MEDIA_TYPE_VIDEO, index), RK_OK);
  run({
      {RK_MEDIA_TYPE_VIDEO, 0, 40000, RK_OK, false},
      {RK_MEDIA_TYPE_VIDEO, 1, 40000, RK_OK, true},
      {RK_MEDIA_TYPE_VIDEO, 0, 80000, RK_ERROR_GENERAL_TRY_AGAIN, false},
      {RK_MEDIA_TYPE_VIDEO, 1, 80000, RK_OK, false},
  });
  EXPECT_EQ(demuxer_.getCurrentStreamIndex(RK_MEDIA_TYPE_VIDEO), 1);
  // The old stream is discarded and no longer selected.
  EXPECT_FALSE(demuxer_.getStreams()[0]->selected);

  int bad = 6;
  EXPECT_EQ(demuxer_.selectStream(RK_MEDIA_TYPE_VIDEO, bad), RK_ERROR_GENERAL_INVALID_ARG);
  bad = -1;
  EXPECT_EQ(demuxer_.selectStream(RK_MEDIA_TYPE_VIDEO, bad), RK_ERROR_GENERAL_INVALID_ARG);
}

TEST_F(RkFFmpegDemuxerTest, AStreamTheContainersDoNotKnowIsAddedAndDelivered) {
  // As after a stream appears mid-source: the records are gone, FFmpeg's
  // stream is still there.
  demuxer_.releaseStreams();
  EXPECT_TRUE(demuxer_.getStreams().empty());
  run({
      {RK_MEDIA_TYPE_AUDIO, 3, 40000, RK_OK, false},
      {RK_MEDIA_TYPE_AUDIO, 3, 80000, RK_OK, false},
      {RK_MEDIA_TYPE_AUDIO, 2, 80000, RK_OK, false},   // added too, not current
      {RK_MEDIA_TYPE_AUDIO, 2, 120000, RK_ERROR_GENERAL_TRY_AGAIN, false},
  });
  ASSERT_EQ(demuxer_.getStreams().size(), 2u);
  EXPECT_EQ(demuxer_.getStreams()[0]->streamIndex, 3);
  EXPECT_EQ(demuxer_.getStreams()[0]->description, "audio_1");
  EXPECT_EQ(demuxer_.getCurrentStreamIndex(RK_MEDIA_TYPE_AUDIO), 3);
  // updateStreams rebuilds the full list.
  EXPECT_EQ(demuxer_.updateStreams(), RK_OK);
  EXPECT_EQ(demuxer_.getStreams().size(), 6u);
}

TEST_F(RkFFmpegDemuxerTest, SubtitleSelectionMarksTheFirstPacketAgainAfterSeek) {
  int index = 4;
  EXPECT_EQ(demuxer_.selectStream(RK_MEDIA_TYPE_SUBTITLE, index), RK_OK);
  run({
      {RK_MEDIA_TYPE_SUBTITLE, 5, 100000, RK_OK, false},
      {RK_MEDIA_TYPE_SUBTITLE, 4, 100000, RK_OK, true},
      {RK_MEDIA_TYPE_SUBTITLE, 4, 1000000, RK_OK, false},
  });
  EXPECT_EQ(demuxer_.seek(0, 1), RK_OK);
  run({{RK_MEDIA_TYPE_SUBTITLE, 4, 100000, RK_OK, true}});
}

TEST_F(RkFFmpegDemuxerTest, SeekToTheEndReportsEndOfStreamUntilTheNextSeek) {
  const int64_t duration = demuxer_.getDurationUs();
  ASSERT_GT(duration, 0);
  EXPECT_EQ(demuxer_.seek(duration, 1), RK_OK);
  RkPacket* packet = nullptr;
  EXPECT_EQ(demuxer_.readOnePacket(&packet), RK_ERROR_GENERAL_EOF);
  EXPECT_EQ(packet, nullptr);
  // Flags this FFmpeg has no meaning for (3, 128, 16) seek backwards like 1.
  for (int flags : {3, 128, 16}) {
    EXPECT_EQ(demuxer_.seek(500000, flags), RK_OK) << flags;
    int result;
    do {
      result = demuxer_.readOnePacket(&packet);
      rkPacketFree(&packet);
    } while (result == RK_ERROR_GENERAL_TRY_AGAIN);
    EXPECT_EQ(result, RK_OK) << flags;
  }
}

TEST(RkFFmpegDemuxerErrors, ClosedAndMissingInputs) {
  RkFFmpegDemuxer demuxer;
  RkPacket* packet = nullptr;
  std::string name;
  EXPECT_EQ(demuxer.readOnePacket(&packet), RK_ERROR_GENERAL_NOT_INITIALIZED);
  EXPECT_EQ(demuxer.seek(0, 1), RK_ERROR_GENERAL_NOT_INITIALIZED);
  EXPECT_EQ(demuxer.getFormatName(name), RK_ERROR_GENERAL_NOT_INITIALIZED);
  EXPECT_EQ(name, "Unknown");
  EXPECT_EQ(demuxer.getDurationUs(), 0);
  IRkDemuxer::OpenParams params;
  params.url = kCache + "/no-such-file.mp4";
  // A missing file has no code of its own in the FFmpeg error map.
  EXPECT_EQ(demuxer.open(params), RK_ERROR_FFMPEG_UNKNOWN);
  EXPECT_EQ(demuxer.close(), RK_OK);
  EXPECT_EQ(demuxer.close(), RK_OK);
  std::unique_ptr<IRkDemuxer> made(createRkFFmpegDemuxer(-1));
  EXPECT_NE(made, nullptr);
}

// Answers "go on" until told to stop; counts how often FFmpeg asked.
class CountingInterrupt : public IRkDemuxerInterruptCallback {
 public:
  bool isInterrupted() override {
    std::lock_guard<std::mutex> lock(mutex_);
    ++queries_;
    changed_.notify_all();
    return stop_;
  }
  void waitForQueries(int count) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return queries_ >= count; });
  }
  void stop() {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int queries_ = 0;
  bool stop_ = false;
};

TEST(RkFFmpegDemuxerInterrupt, OpenOnASilentPeerEndsWhenTheOwnerInterrupts) {
  // A listening socket that never accepts: the connection completes in the
  // backlog, the request is sent, and no answer ever comes.
  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  ASSERT_EQ(listen(listener, 4), 0);
  socklen_t length = sizeof(address);
  ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);

  CountingInterrupt interrupt;
  RkFFmpegDemuxer demuxer;
  demuxer.setInterruptCallback(&interrupt);
  IRkDemuxer::Config config;
  config.tcpTimeoutMs = 3600 * 1000;  // the peer's silence must not end it
  demuxer.configure(config);
  IRkDemuxer::OpenParams params;
  params.url = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/silent.mp4";
  std::atomic<bool> returned{false};
  int result = 0;
  std::thread opener([&] {
    result = demuxer.open(params);
    returned = true;
  });
  // FFmpeg keeps asking while it waits for the answer.
  interrupt.waitForQueries(10);
  EXPECT_FALSE(returned);
  interrupt.stop();
  opener.join();
  EXPECT_EQ(result, RK_ERROR_GENERAL_USER_INTERRUPT);
  demuxer.close();
  close(listener);
}

}  // namespace
