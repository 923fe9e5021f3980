// The demuxer thread, the packet queue, one decoder thread per track and the
// decoder frame queues, played as the player wires them, on a B-frame clip
// made by ffmpeg: a seek to a key frame, with the demuxer paused and the
// queues and decoder threads flushed, restarts the video at that frame with
// ffmpeg's MD5s from its index to the end, none doubled or missing. The
// audio resumes where the seek mode puts it, told from ffprobe's packet list:
// a key-frame seek hands out the audio that follows the key frame in the
// file, which with B-frames starts a little before the key frame's pts; an
// accurate seek drops the audio before the position, so it resumes at or
// after it.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "media/core/decoder/IRkDecoderEventCallback.h"
#include "media/core/decoder/RkDecoderThreadAPI.h"
#include "media/core/demuxer/RkDemuxerEventCallbackBase.h"
#include "media/core/demuxer/RkDemuxerThreadAPI.h"
#include "media/core/queues/RkDecoderFrameQueue.h"
#include "media/core/queues/RkDemuxerPacketQueue.h"
#include "media/core/testing/RkDecodeTestMedia.h"
#include "media/core/testing/RkDemuxerTestSetup.h"
#include "media/core/utils/RkAVDataEvents.h"
#include "media/core/utils/RkDataSourceDes.h"
#include "media/core/utils/RkErrorCode.h"
#include "media/core/utils/RkFrameWrapper.h"
#include "media/core/utils/RkMediaEnums.h"
#include "support/testing/RunProcess.h"

namespace {

using namespace std::chrono_literals;

class DemuxerEvents : public RkDemuxerEventCallbackBase {
 public:
  void onPauseComplete(int, int pauseId) override {
    std::lock_guard<std::mutex> lock(mutex);
    pauses.push_back(pauseId);
    cond.notify_all();
  }
  void onSeekComplete(int, int seekId, int result) override {
    std::lock_guard<std::mutex> lock(mutex);
    seeks.push_back({seekId, result});
    cond.notify_all();
  }
  void onError(int, int errorCode) override { errors.store(errorCode); }
  void addTrackInfo(const RkDemuxerTrackInfo&, int* id) override { *id = nextId++; }

  bool waitForPause(int pauseId) {
    std::unique_lock<std::mutex> lock(mutex);
    return cond.wait_for(lock, 60s, [&] {
      for (int id : pauses)
        if (id == pauseId) return true;
      return false;
    });
  }
  bool waitForSeek(int seekId) {
    std::unique_lock<std::mutex> lock(mutex);
    return cond.wait_for(lock, 60s, [&] {
      for (const auto& [id, result] : seeks)
        if (id == seekId) return true;
      return false;
    });
  }

  std::mutex mutex;
  std::condition_variable cond;
  std::vector<int> pauses;
  std::vector<std::pair<int, int>> seeks;
  std::atomic<int> errors{0};
  int nextId = 1;
};

class DecoderEvents : public IRkDecoderEventCallback {
 public:
  void onDecoderError(int, int errorCode, int) override { errors.store(errorCode); }
  void onFirstFrameRendered(int, int, int) override {}
  void onDecoderFirstCreate(int) override {}
  void onDecoderTypeChanged(int, int) override {}
  void onBufferEmpty(int) override {}
  void onBufferedBytes(int, int64_t) override {}
  void onBufferedDurationUs(int, int64_t) override {}
  void onAudioPassThroughEvent(int) override {}
  void onMediaCodecReady(int, const std::string&) override {}
  void onMediaCodecException(int, const std::string&) override {}
  void onMediaDrmInfo(int, const RkMediaDrmRecord*) override {}
  std::atomic<int> errors{0};
};

struct Frame {
  int64_t pts;
  std::string md5;
  uint32_t starting;
  uint32_t ending;
};

// Reads one frame (or an event-only wrapper) from a frame queue.
bool readOne(RkDecoderFrameQueue& queue, Frame& out) {
  RkFrameWrapper wrapper;
  for (int i = 0; i < 100000; ++i) {
    const int32_t result = queue.readFrame(&wrapper);
    if (result == RK_ERROR_GENERAL_USER_INTERRUPT) return false;
    if (result != RK_OK) continue;
    out = {wrapper.frame ? wrapper.frame->pts : RK_NOPTS,
           wrapper.frame && wrapper.frame->mediaType == RK_MEDIA_TYPE_VIDEO ? rkcore::testing::frameMd5(wrapper.frame) : "",
           wrapper.startingEvent.typeFlags, wrapper.endingEvent.typeFlags};
    return true;
  }
  return false;
}

// Where the audio resumes after a seek to the key frame at keyPtsUs, by the
// demuxer's start-packet rule: audio read before the key frame stays only
// when its pts is not below the key frame's; what follows the key frame in
// the file is handed out as it comes. An accurate seek also drops every audio
// packet below the position. -1 when the file has no such packet.
int64_t expectedAudioStartUs(const std::vector<rkcore::testing::ProbedPacket>& packets, int64_t keyPtsUs, bool accurate) {
  size_t key = 0;
  while (key < packets.size() && !(packets[key].stream == 0 && packets[key].key && packets[key].ptsUs == keyPtsUs))
    ++key;
  if (key == packets.size()) return -1;
  for (size_t i = 0; i < key; ++i) {
    if (packets[i].stream == 1 && packets[i].ptsUs >= keyPtsUs) return packets[i].ptsUs;
  }
  for (size_t i = key + 1; i < packets.size(); ++i) {
    if (packets[i].stream == 1 && (!accurate || packets[i].ptsUs >= keyPtsUs)) return packets[i].ptsUs;
  }
  return -1;
}

struct SeekCase {
  const char* name;
  int mode;
  bool accurate;
};

void seekToAKeyFrame(const SeekCase& seekCase) {
  std::string error;
  const std::string path = rkcore::testing::referenceMedia(
      "d2_seek_h264_aac.mp4",
      {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=2", "-f", "lavfi", "-i",
       "sine=frequency=440:sample_rate=48000:duration=2", "-c:v", "libx264", "-bf", "3", "-g", "12", "-sc_threshold",
       "0", "-pix_fmt", "yuv420p", "-c:a", "aac"},
      &error);
  ASSERT_FALSE(path.empty()) << error;
  const std::vector<std::string> reference = rkcore::testing::referenceFrameMd5(path, "");
  ASSERT_EQ(reference.size(), 50u);
  constexpr int kKeyIndex = 24;  // key frames every 12 frames
  constexpr int64_t kKeyPtsUs = kKeyIndex * 40000;
  const int64_t audioStartUs = expectedAudioStartUs(rkcore::testing::probePackets(path), kKeyPtsUs, seekCase.accurate);
  ASSERT_GE(audioStartUs, 0) << "the key frame at " << kKeyPtsUs << " is missing from ffprobe's list";

  const rk_utils::RkCoreContext context;
  DemuxerEvents demuxerEvents;
  DecoderEvents decoderEvents;
  RkDemuxerPacketQueue packets(0, 0, RK_TRACK_TYPE_AV, 10000000, 10000000);
  packets.start();
  RkDemuxerThreadAPI demuxer(context, 0, RK_TRACK_TYPE_AV);
  ASSERT_EQ(demuxer.prepare(rkcore::testing::singleClipTrack(path),
                            rkcore::testing::queueOpenParams(packets, &demuxerEvents)),
            RK_OK);

  RkDecoderFrameQueue videoFrames(0, 0, RK_TRACK_TYPE_AV, RK_MEDIA_TYPE_VIDEO);
  RkDecoderFrameQueue audioFrames(0, 0, RK_TRACK_TYPE_AV, RK_MEDIA_TYPE_AUDIO);
  videoFrames.start();
  audioFrames.start();
  RkDecoderThreadAPI video(context, 0, RK_TRACK_TYPE_AV, RK_MEDIA_TYPE_VIDEO);
  RkDecoderThreadAPI audio(context, 0, RK_TRACK_TYPE_AV, RK_MEDIA_TYPE_AUDIO);
  const RkTrackDecoderConfig config;
  for (auto& [api, frames] : {std::pair<RkDecoderThreadAPI*, RkDecoderFrameQueue*>{&video, &videoFrames},
                              {&audio, &audioFrames}}) {
    api->setEventCallback(&decoderEvents);
    api->setPacketReadCallback(&packets);
    api->setFrameWriteCallback(frames);
    ASSERT_EQ(api->start(&config), RK_OK);
  }
  ASSERT_EQ(demuxer.startAsync(), RK_OK);
  // A guard against a pipeline that stops delivering: the frame queues are
  // stopped after a minute, which ends every blocked read.
  std::mutex guardMutex;
  std::condition_variable guardCond;
  bool finished = false;
  std::thread guard([&] {
    std::unique_lock<std::mutex> lock(guardMutex);
    if (!guardCond.wait_for(lock, 60s, [&] { return finished; })) {
      videoFrames.stop();
      audioFrames.stop();
    }
  });
  struct Join {
    std::thread& thread;
    std::mutex& mutex;
    std::condition_variable& cond;
    bool& finished;
    ~Join() {
      {
        std::lock_guard<std::mutex> lock(mutex);
        finished = true;
      }
      cond.notify_all();
      thread.join();
    }
  } join{guard, guardMutex, guardCond, finished};

  // Play the first frames, in ffmpeg's order.
  Frame frame{};
  for (int i = 0; i < 6; ++i) {
    ASSERT_TRUE(readOne(videoFrames, frame));
    EXPECT_EQ(frame.md5, reference[i]) << i;
  }
  ASSERT_TRUE(readOne(audioFrames, frame));

  // Seek as the player does. The demuxer is paused first and the flushes
  // wait for its word: a demuxer still reading could write the old
  // position's packets, up to its end of stream, after the packet queue was
  // flushed. Once paused it writes nothing until it is resumed, and the
  // seek it holds until then leaves the new position's packets to come
  // first.
  demuxer.pauseAsync(3);
  ASSERT_TRUE(demuxerEvents.waitForPause(3));
  ASSERT_EQ(demuxer.seekAsync(kKeyPtsUs, seekCase.mode, 7), RK_OK);
  packets.flush();
  video.flush();
  audio.flush();
  videoFrames.flush();
  audioFrames.flush();
  ASSERT_TRUE(demuxerEvents.waitForSeek(7));
  demuxer.resumeAsync();

  // Nothing of the old position is left: the first frame read is the new
  // one's, with the slice event.
  std::vector<Frame> after;
  bool started = false;
  while (readOne(videoFrames, frame)) {
    if (!started) {
      ASSERT_TRUE(frame.starting & RkAVDataStartingEvent::SLICE_START)
          << "a frame of the old position (pts " << frame.pts << ") came after the seek";
      started = true;
    }
    if (frame.pts != RK_NOPTS) after.push_back(frame);
    if (frame.ending & RkAVDataEndingEvent::EOS) break;
  }
  ASSERT_TRUE(started);
  ASSERT_EQ(after.size(), reference.size() - kKeyIndex) << "every frame from the key frame on, once";
  EXPECT_EQ(after.front().pts, kKeyPtsUs);
  for (size_t i = 0; i < after.size(); ++i) EXPECT_EQ(after[i].md5, reference[kKeyIndex + i]) << i;

  int64_t firstAudioPts = RK_NOPTS;
  while (readOne(audioFrames, frame)) {
    if ((frame.starting & RkAVDataStartingEvent::SLICE_START) && frame.pts != RK_NOPTS) {
      firstAudioPts = frame.pts;
      break;
    }
  }
  // The decoders pass the demuxer's first audio packet on unchanged.
  EXPECT_EQ(firstAudioPts, audioStartUs);
  if (seekCase.accurate) {
    EXPECT_GE(firstAudioPts, kKeyPtsUs) << "audio resumes at or after the position";
  }

  packets.stop();
  videoFrames.stop();
  audioFrames.stop();
  video.stop();
  audio.stop();
  demuxer.stop();
  EXPECT_EQ(demuxerEvents.errors.load(), 0);
  EXPECT_EQ(decoderEvents.errors.load(), 0);
}

TEST(RkDecodePipelineE2E, SeekToAKeyFrameRestartsThereWithNothingLostOrDoubled) {
  const SeekCase cases[] = {
      {"previous key frame", SEEK_MODE_PREVIOUS_KEY_FRAME, false},
      {"accurate position", SEEK_MODE_ACCURATE_POSITION, true},
  };
  for (const SeekCase& seekCase : cases) {
    SCOPED_TRACE(seekCase.name);
    seekToAKeyFrame(seekCase);
  }
}

}  // namespace
