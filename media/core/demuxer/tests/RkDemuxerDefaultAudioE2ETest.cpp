// The demuxer thread with the real track demuxer on files made by ffmpeg:
// the default audio track that the prepare selects is the stream that was
// being delivered already, so its packets reach the decoder as one stream,
// every one of them (ffprobe's count), under the first codec parameters and
// with no stream-change mark. A mark there makes the audio decoder drain and
// start over after the first packet (MP3 loses its bit reservoir, Opus its
// pre-roll). AVI and WebM hand out an audio packet before the prepare
// selects the track; MP4 does not. Without video the prepare selects the
// stream that is already current, which is no change either.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "media/core/demuxer/IRkDemuxerEventCallback.h"
#include "media/core/demuxer/RkDemuxerThreadAPI.h"
#include "media/core/queues/RkDemuxerPacketQueue.h"
#include "media/core/testing/RkDecodeTestMedia.h"
#include "media/core/testing/RkDemuxerTestSetup.h"
#include "media/core/testing/RkScriptedTrackDemuxer.h"
#include "media/core/utils/RkAVDataEvents.h"
#include "media/core/utils/RkCodecParametersWrapper.h"
#include "media/core/utils/RkDataSourceDes.h"
#include "media/core/utils/RkErrorCode.h"
#include "media/core/utils/RkMediaEnums.h"
#include "media/core/utils/RkPacketWrapper.h"
#include "support/testing/RunProcess.h"

extern "C" {
#include <libavutil/log.h>
}

namespace default_audio_e2e {

std::vector<std::string> avInput(const std::vector<std::string>& codecs) {
  std::vector<std::string> args = {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=1",
                                   "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=1",
                                   "-ac", "2"};
  args.insert(args.end(), codecs.begin(), codecs.end());
  return args;
}

std::vector<std::string> audioInput(const std::vector<std::string>& codecs) {
  std::vector<std::string> args = {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=1", "-ac", "2"};
  args.insert(args.end(), codecs.begin(), codecs.end());
  return args;
}

int ffprobeAudioPackets(const std::string& path) {
  const auto probed = vantel::testing::runProcess({"ffprobe", "-v", "error", "-select_streams", "a:0",
                                                   "-count_packets", "-show_entries", "stream=nb_read_packets",
                                                   "-of", "csv=p=0", path});
  return probed.status == 0 && !probed.out.empty() ? std::stoi(probed.out) : -1;
}

// Stops the queue when the stream has not ended within a minute, which ends
// a read blocked on a pipeline that stopped delivering.
class QueueGuard {
 public:
  explicit QueueGuard(RkDemuxerPacketQueue& queue)
      : m_thread([this, &queue] {
          std::unique_lock<std::mutex> lock(m_mutex);
          if (!m_cond.wait_for(lock, std::chrono::seconds(60), [this] { return m_done; })) queue.stop();
        }) {}
  ~QueueGuard() {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_done = true;
    }
    m_cond.notify_all();
    m_thread.join();
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_cond;
  bool m_done = false;
  std::thread m_thread;
};

struct File {
  const char* name;
  std::vector<std::string> args;
};

TEST(RkDemuxerDefaultAudioE2E, TheTrackSelectedAtPrepareReachesTheDecoderAsOneStream) {
  av_log_set_level(AV_LOG_QUIET);
  const File files[] = {
      {"dmx_default_audio_mp3.avi", avInput({"-c:v", "mpeg4", "-c:a", "libmp3lame"})},
      {"dmx_default_audio_opus.webm",
       avInput({"-c:v", "libvpx-vp9", "-deadline", "realtime", "-cpu-used", "8", "-c:a", "libopus"})},
      {"dmx_default_audio_aac.mp4", avInput({"-c:v", "libx264", "-c:a", "aac"})},
      {"dmx_default_audio_only_aac.m4a", audioInput({"-c:a", "aac"})},
      {"dmx_default_audio_only_vorbis.ogg", audioInput({"-c:a", "libvorbis"})},
      {"dmx_default_audio_only_mp3.mp3", audioInput({"-c:a", "libmp3lame"})},
  };
  for (const File& file : files) {
    SCOPED_TRACE(file.name);
    std::string error;
    const std::string path = rkcore::testing::referenceMedia(file.name, file.args, &error);
    ASSERT_FALSE(path.empty()) << error;
    const int expected = ffprobeAudioPackets(path);
    ASSERT_GT(expected, 10);

    const rk_utils::RkCoreContext context;
    scripted_demux::Recorder events;
    RkDemuxerPacketQueue queue(0, 0, RK_TRACK_TYPE_AV, 10000000, 10000000);
    queue.start();
    RkDemuxerThreadAPI demuxer(context, 0, RK_TRACK_TYPE_AV);
    ASSERT_EQ(demuxer.prepare(rkcore::testing::singleClipTrack(path), rkcore::testing::queueOpenParams(queue, &events)),
              RK_OK);
    ASSERT_EQ(demuxer.startAsync(), RK_OK);

    QueueGuard guard(queue);
    int packets = 0;
    int marked = 0;
    int switchPoints = 0;
    std::set<int> parameterIds;
    for (int reads = 0; reads < 100000; ++reads) {
      RkPacketWrapper wrapper;
      const int result = queue.readAudioPacket(wrapper);
      if (result == RK_ERROR_GENERAL_USER_INTERRUPT) break;
      if (result != RK_OK) continue;
      if (wrapper.codecParams) parameterIds.insert(wrapper.codecParams->extraInfos.codecParamsId);
      if (wrapper.startingEvent.typeFlags & RkAVDataStartingEvent::TRACK_SWITCH_POINT) ++switchPoints;
      if (wrapper.packet) {
        ++packets;
        if (wrapper.packet->flags & RK_PKT_FLAG_HLS_STREAM_CHANGE) ++marked;
      }
      if (wrapper.endingEvent.typeFlags & RkAVDataEndingEvent::EOS) break;
    }
    queue.stop();
    demuxer.stop();

    EXPECT_EQ(packets, expected) << "every audio packet, once";
    EXPECT_EQ(marked, 0) << "no packet starts a new stream";
    EXPECT_EQ(switchPoints, 0);
    // One set of parameters, the first: the ids count up from 1 in their low
    // half (the high half tells the track demuxers apart).
    ASSERT_FALSE(parameterIds.empty());
    EXPECT_EQ(parameterIds.size(), 1u) << "one set of codec parameters";
    EXPECT_EQ(*parameterIds.begin() & 0xffff, 1);
    EXPECT_EQ(events.count("error"), 0);
  }
}

}  // namespace default_audio_e2e
