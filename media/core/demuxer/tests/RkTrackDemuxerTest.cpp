// The track demuxer on short files made by ffmpeg at test time: clip joins,
// play-time scaling, loops, skip-end, start positions, timestamp jumps, the
// five seek modes against ffprobe's key frames, the bounded read-ahead,
// parameters and programs; and the side-data lifting, instance ids and
// configuration dump as tables.
#include "media/core/demuxer/RkTrackDemuxer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "media/core/demuxer/IRkDemuxerEventCallback.h"
#include "media/core/demuxer/IRkDemuxerInterruptCallback.h"
#include "media/core/testing/RkBitWriter.h"
#include "media/core/testing/RkSampleFolder.h"
#include "media/core/utils/RkAVDataEvents.h"
#include "media/core/utils/RkCodecParametersWrapper.h"
#include "media/core/utils/RkErrorCode.h"
#include "media/core/utils/RkMediaEnums.h"
#include "media/core/utils/RkPacketWrapper.h"
#include "media/core/utils/RkSeiInfoClz.h"
#include "media/core/utils/RkSideDataLists.h"
#include "support/testing/RunProcess.h"

extern "C" {
#include <libavutil/log.h>
}

namespace {

using rkcore::testing::words;
using vantel::testing::runProcess;

const std::string kCache = "rkcore-track-demuxer-media";

// PCM audio in QuickTime files: no encoder priming, so the Part's joins are
// frame-exact. Video without B-frames, a key frame every second.
const char* const kVideo = "-f lavfi -i testsrc2=size=320x240:rate=25:duration=";
const char* const kAudio = "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=";
const char* const kTimelineCodecs = "-c:v libx264 -bf 0 -g 25 -c:a pcm_s16le";

// The first case of this program to run in a build folder makes the media
// below (8-10 s of processor time, ffmpeg's encoders), so that case takes
// over 10 s on two loaded cores, whichever it is; with the media made, each
// case takes under half a second.
class Media : public testing::Environment {
 public:
  void SetUp() override {
    av_log_set_level(AV_LOG_QUIET);
    rkcore::testing::makeSampleFolderOnce(kCache, [](const std::string& w) {
      const std::string ff = "ffmpeg -nostdin -v error -y ";
      const std::vector<std::string> commands = {
          ff + kVideo + "3 " + kAudio + "3 " + kTimelineCodecs + " " + w + "A.mov",
          ff + kVideo + "2 -an -c:v libx264 -bf 0 -g 25 " + w + "B.mov",
          ff + kVideo + "4 " + kAudio + "4 " + kTimelineCodecs + " " + w + "C.mov",
          ff + kVideo + "10 " + kAudio + "10 -c:v libx264 -bf 0 -x264-params keyint=50:min-keyint=50:scenecut=0 "
               "-c:a pcm_s16le " + w + "gop2.mov",
          ff + kVideo + "6 -c:v libx264 -bf 0 -x264-params keyint=infinite:scenecut=0 " + w + "onegop.mp4",
          ff + kVideo + "2 " + kAudio + "2 -c:v libx264 -bf 0 -g 25 -c:a aac " + w + "first.ts",
          ff + kVideo + "2 " + kAudio + "2 -c:v libx264 -bf 0 -g 25 -c:a aac -output_ts_offset 30 " + w + "second.ts",
          ff + kVideo + "4 " + kAudio + "4 -c:v libx264 -g 25 -c:a aac -f hls -hls_time 2 -hls_playlist_type vod "
               "-hls_segment_filename " + w + "seg%d.ts " + w + "vod.m3u8",
      };
      for (const std::string& command : commands) {
        const auto made = runProcess(words(command));
        ASSERT_EQ(made.status, 0) << command << "\n" << made.describe();
      }
      std::vector<std::string> master =
          words(ff + kVideo + "4 " + kAudio + "4 -map 0 -map 1 -map 0 -map 1 -c:v libx264 -g 25 -c:a aac -b:v:0 400k "
                "-b:v:1 150k -s:v:1 160x120 -b:a:0 96k -b:a:1 48k -f hls -hls_time 2 -hls_playlist_type vod "
                "-master_pl_name master.m3u8 -var_stream_map");
      master.push_back("v:0,a:0 v:1,a:1");
      for (const std::string& word : words("-hls_segment_filename " + w + "var%v_%d.ts " + w + "var%v.m3u8")) {
        master.push_back(word);
      }
      const auto made = runProcess(master);
      ASSERT_EQ(made.status, 0) << made.describe();
      // Two transport streams joined byte by byte: the second jumps 30 s ahead.
      std::ofstream joined(w + "jump.ts", std::ios::binary);
      joined << std::ifstream(w + "first.ts", std::ios::binary).rdbuf()
             << std::ifstream(w + "second.ts", std::ios::binary).rdbuf();
      joined.close();
    });
  }
};

[[maybe_unused]] testing::Environment* const kMedia = testing::AddGlobalTestEnvironment(new Media);

std::string path(const std::string& name) { return std::filesystem::absolute(kCache + "/" + name).string(); }

// ffprobe's video key-frame times of a file, in microseconds.
std::vector<int64_t> keyFramesUs(const std::string& file) {
  const auto probed = runProcess({"ffprobe", "-v", "error", "-select_streams", "v", "-show_entries",
                                  "packet=pts_time,flags", "-of", "csv=p=0", file});
  std::vector<int64_t> keys;
  std::istringstream in(probed.out);
  for (std::string line; std::getline(in, line);) {
    const size_t comma = line.find(',');
    if (comma == std::string::npos || line.find('K', comma) == std::string::npos) continue;
    keys.push_back(static_cast<int64_t>(std::llround(std::stod(line.substr(0, comma)) * 1e6)));
  }
  return keys;
}

// ffprobe's packet times of a file's first stream of a kind ("v", "a").
std::vector<int64_t> packetTimesUs(const std::string& file, const char* kind) {
  const auto probed = runProcess({"ffprobe", "-v", "error", "-select_streams", std::string(kind) + ":0",
                                  "-show_entries", "packet=pts_time", "-of", "csv=p=0", file});
  std::vector<int64_t> times;
  std::istringstream in(probed.out);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) times.push_back(static_cast<int64_t>(std::llround(std::stod(line) * 1e6)));
  }
  std::sort(times.begin(), times.end());
  return times;
}

RkDataSourceClip clip(const std::string& name, int64_t startUs = 0, int64_t endUs = 0, int64_t playUs = 0) {
  RkDataSourceClip c;
  c.path = path(name);
  c.startTimeUs = startUs;
  c.endTimeUs = endUs;
  c.playTimeUs = playUs;
  return c;
}

RkDataSourceTrack track(std::vector<RkDataSourceClip> clips) {
  RkDataSourceTrack t;
  t.clips = std::move(clips);
  return t;
}

// What one getNextPacket call gave.
struct Out {
  int result = 0;
  int mediaType = -1;
  bool hasPacket = false;
  bool filler = false;
  int64_t pts = 0;
  int64_t dts = 0;
  int64_t duration = 0;
  int flags = 0;
  uint32_t starting = 0;
  int sliceStart = -1;
  uint32_t ending = 0;
  int sliceEos = -1;
  bool codecParams = false;
  int64_t upperBound = 0;
};

Out next(RkTrackDemuxer& demuxer) {
  RkPacketWrapper wrapper;
  Out o;
  o.result = demuxer.getNextPacket(wrapper);
  o.mediaType = wrapper.mediaType;
  if (wrapper.packet) {
    o.hasPacket = true;
    o.filler = wrapper.packet->data == nullptr;
    o.pts = wrapper.packet->pts;
    o.dts = wrapper.packet->dts;
    o.duration = wrapper.packet->duration;
    o.flags = wrapper.packet->flags;
  }
  o.starting = wrapper.startingEvent.typeFlags;
  o.sliceStart = wrapper.startingEvent.sliceStart;
  o.ending = wrapper.endingEvent.typeFlags;
  o.sliceEos = wrapper.endingEvent.sliceEos;
  if (wrapper.codecParams) {
    o.codecParams = true;
    o.upperBound = wrapper.codecParams->extraInfos.upperBoundPtsUs;
  }
  return o;
}

// Everything up to and including the first end-of-stream wrapper (or an
// error), bounded so that a fault cannot loop forever.
std::vector<Out> drain(RkTrackDemuxer& demuxer, size_t limit = 20000) {
  std::vector<Out> all;
  while (all.size() < limit) {
    all.push_back(next(demuxer));
    if (all.back().result != RK_OK) break;
  }
  return all;
}

std::unique_ptr<RkTrackDemuxer> openTrack(const RkDataSourceTrack& t, int trackType = RK_TRACK_DEMUXER_TRACK_AV,
                                          IRkTrackDemuxer::Config config = {}, int* result = nullptr) {
  auto demuxer = std::make_unique<RkTrackDemuxer>("test", rk_utils::RkCoreContext());
  RkAVDataStartingEvent starting;
  const int opened = demuxer->open(t, trackType, config, starting);
  if (result) {
    *result = opened;
  } else {
    EXPECT_EQ(opened, RK_OK);
  }
  return demuxer;
}

std::vector<Out> media(const std::vector<Out>& all, int type, bool fillers = false) {
  std::vector<Out> out;
  for (const Out& o : all) {
    if (o.hasPacket && o.mediaType == type && o.filler == fillers) out.push_back(o);
  }
  return out;
}

// ------------------------------------------------------------------ timeline

TEST(RkTrackDemuxer, ClipsJoinOnTheTrackTimelineWithSliceEventsFillersAndOneEndOfStream) {
  auto demuxer = openTrack(track({clip("A.mov"), clip("B.mov"), clip("C.mov", 1000000, 2500000)}));
  int64_t duration = 0;
  demuxer->getDuration(duration);
  EXPECT_EQ(duration, 6500000);
  const std::vector<Out> all = drain(*demuxer);
  ASSERT_EQ(all.back().result, RK_ERROR_GENERAL_EOF);

  // Clip starts: SLICE_START wrappers (codec parameters) at 0, 1 and 2, each
  // after the previous clip's SLICE_EOS for every medium.
  std::vector<int> sliceStarts;
  std::vector<int> sliceEnds;
  for (const Out& o : all) {
    if (!o.hasPacket && (o.starting & RkAVDataStartingEvent::SLICE_START)) sliceStarts.push_back(o.sliceStart);
    if (!o.hasPacket && o.ending == RkAVDataEndingEvent::SLICE_EOS) sliceEnds.push_back(o.sliceEos);
  }
  EXPECT_EQ(sliceStarts, (std::vector<int>{0, 0, 1, 1, 2, 2}));  // audio and video of each
  EXPECT_EQ(sliceEnds, (std::vector<int>{0, 0, 0, 1, 1, 1}));  // audio, video, subtitle of each
  const Out& eos = all.back();
  EXPECT_FALSE(eos.hasPacket);
  EXPECT_EQ(eos.ending, RkAVDataEndingEvent::EOS | RkAVDataEndingEvent::SLICE_EOS);
  EXPECT_EQ(eos.sliceEos, 2);
  EXPECT_EQ(eos.mediaType, -1);
  const Out again = next(*demuxer);
  EXPECT_EQ(again.result, RK_ERROR_GENERAL_EOF);
  EXPECT_TRUE(again.ending & RkAVDataEndingEvent::EOS);

  // Video is continuous within one frame across both joins; B starts at 3 s
  // and C at 5 s within one frame.
  const std::vector<Out> video = media(all, RK_MEDIA_TYPE_VIDEO);
  ASSERT_GT(video.size(), 150u);
  EXPECT_EQ(video.front().pts, 0);
  for (size_t i = 1; i < video.size(); ++i) {
    EXPECT_GE(video[i].pts - video[i - 1].pts, 40000) << i;
    EXPECT_LE(video[i].pts - video[i - 1].pts, 80000) << i;
  }
  EXPECT_NEAR(video.back().pts, 6500000 - 40000, 40000);
  // Audio of A, fillers over B (cut to whole milliseconds), audio of C.
  const std::vector<Out> fillers = media(all, RK_MEDIA_TYPE_AUDIO, true);
  ASSERT_FALSE(fillers.empty());
  EXPECT_NEAR(fillers.front().pts, 3000000, 40000);
  int64_t covered = fillers.front().pts;
  for (const Out& f : fillers) {
    EXPECT_EQ(f.duration % 1000, 0);
    EXPECT_EQ(f.pts, covered);  // each starts where the previous ended
    covered += f.duration;
  }
  EXPECT_NEAR(covered, 5000000, 40000);
  // C's first audio packet sits where ffprobe puts it relative to the range
  // start (1.0 s), from C's start at 5 s, within one frame.
  const std::vector<int64_t> cAudio = packetTimesUs(path("C.mov"), "a");
  const auto firstInRange = std::find_if(cAudio.begin(), cAudio.end(), [](int64_t t) { return t >= 1000000; });
  ASSERT_NE(firstInRange, cAudio.end());
  const std::vector<Out> audio = media(all, RK_MEDIA_TYPE_AUDIO);
  for (size_t i = 1; i < audio.size(); ++i) {
    if (audio[i - 1].pts < 3000000 && audio[i].pts > 3000000) {
      EXPECT_NEAR(audio[i].pts, 5000000 + (*firstInRange - 1000000), 40000);
    }
  }
  EXPECT_NEAR(audio.back().pts, 6500000, 40000);
}

// Timing rules on one clip of A (3 s): what the track delivers for each setting.
struct TimingCase {
  const char* name;
  int64_t endUs;
  int64_t playTimeUs;
  int64_t loopPlayTimeUs;
  int64_t skipEndUs;
  int64_t startPosUs;
  int64_t firstVideoPts;   // expected first video pts
  int64_t lastVideoPtsMin;  // the last video pts lies in [min, max]
  int64_t lastVideoPtsMax;
  int64_t videoStepUs;  // expected pts step (and duration) inside the clip
};

class TrackTiming : public testing::TestWithParam<TimingCase> {};

TEST_P(TrackTiming, DeliversTheTimelineTheSettingsGive) {
  const TimingCase& c = GetParam();
  RkDataSourceClip a = clip("A.mov", 0, c.endUs, c.playTimeUs);
  a.loopPlayTimeUs = c.loopPlayTimeUs;
  IRkTrackDemuxer::Config config;
  config.startPosUs = c.startPosUs;
  auto demuxer = std::make_unique<RkTrackDemuxer>("test", rk_utils::RkCoreContext());
  if (c.skipEndUs > 0) demuxer->setOptionLong(RK_TRACK_DEMUXER_OPTION_SKIP_END_TIME, c.skipEndUs, 0);
  RkAVDataStartingEvent starting;
  ASSERT_EQ(demuxer->open(track({a}), RK_TRACK_DEMUXER_TRACK_AV, config, starting), RK_OK);
  const std::vector<Out> all = drain(*demuxer);
  ASSERT_EQ(all.back().result, RK_ERROR_GENERAL_EOF);
  const std::vector<Out> video = media(all, RK_MEDIA_TYPE_VIDEO);
  ASSERT_FALSE(video.empty());
  EXPECT_EQ(video.front().pts, c.firstVideoPts);
  EXPECT_GE(video.back().pts, c.lastVideoPtsMin);
  EXPECT_LE(video.back().pts, c.lastVideoPtsMax);
  EXPECT_EQ(video[1].pts - video[0].pts, c.videoStepUs);
  EXPECT_EQ(video[0].duration, c.videoStepUs);
}

INSTANTIATE_TEST_SUITE_P(
    Rules, TrackTiming,
    testing::Values(TimingCase{"AsIs", 0, 0, 0, 0, 0, 0, 2960000, 2960000, 40000},
                    // Twice the play time doubles timestamps and durations.
                    TimingCase{"PlayTimeDoubled", 0, 6000000, 0, 0, 0, 0, 5920000, 5920000, 80000},
                    // The last clip loops for its loop play time: 7 s are two whole
                    // passes and one cut at the remaining second.
                    TimingCase{"LoopPlayTime", 3000000, 0, 7000000, 0, 0, 0, 6920000, 6960000, 40000},
                    // Without an end time a pass runs to the file's own end (a little
                    // past 3 s here), and the loop play time still cuts the third pass:
                    // its last frame starts within a frame before 7 s.
                    TimingCase{"LoopWithoutEndTime", 0, 0, 7000000, 0, 0, 0, 6960000, 6999999, 40000},
                    // Skip-end stops one second early.
                    TimingCase{"SkipEnd", 0, 0, 0, 1000000, 0, 0, 1960000, 1960000, 40000},
                    // A start 1 s past the 3 s total plays the last 5 s, that is from 0
                    // here (clamped at the track start); 5 s past starts at 0.
                    TimingCase{"StartJustPastTheEnd", 0, 0, 0, 0, 4000000, 0, 2960000, 2960000, 40000},
                    TimingCase{"StartFarPastTheEnd", 0, 0, 0, 0, 9000000, 0, 2960000, 2960000, 40000}),
    [](const testing::TestParamInfo<TimingCase>& info) { return info.param.name; });

TEST(RkTrackDemuxer, StartPositionJustPastTheTotalPlaysItsLastFiveSeconds) {
  // 10 s of gop2.mov, start 3 s past the end: 5 s before the end, from the
  // key frame at or before it.
  IRkTrackDemuxer::Config config;
  config.startPosUs = 13000000;
  auto demuxer = openTrack(track({clip("gop2.mov")}), RK_TRACK_DEMUXER_TRACK_AV, config);
  const std::vector<Out> video = media(drain(*demuxer), RK_MEDIA_TYPE_VIDEO);
  ASSERT_FALSE(video.empty());
  EXPECT_EQ(video.front().pts, 4000000);
  EXPECT_TRUE(video.front().flags & RK_PKT_FLAG_KEY);
}

TEST(RkTrackDemuxer, LoopbackMarksTheEndAndTheRestartAndKeepsGoing) {
  auto demuxer = openTrack(track({clip("A.mov")}));
  demuxer->setLoopback(true, 0, 0);
  std::vector<Out> all;
  int loopEnds = 0;
  while (all.size() < 2000 && loopEnds < 2) {
    all.push_back(next(*demuxer));
    ASSERT_EQ(all.back().result, RK_OK);
    if (all.back().ending & RkAVDataEndingEvent::LOOPBACK_END) ++loopEnds;
  }
  ASSERT_EQ(loopEnds, 2) << "the end-of-loop wrapper comes once per medium";
  // After the loop end, the restart: LOOPBACK_START with PTS_DISCONTINUOUS
  // and the first video packet again at 0.
  Out restart;
  while ((restart = next(*demuxer)).result == RK_OK && !(restart.starting & RkAVDataStartingEvent::LOOPBACK_START)) {
  }
  EXPECT_TRUE(restart.starting & RkAVDataStartingEvent::PTS_DISCONTINUOUS);
  EXPECT_TRUE(restart.starting & RkAVDataStartingEvent::SLICE_START);
  Out first;
  while ((first = next(*demuxer)).result == RK_OK && !(first.hasPacket && first.mediaType == RK_MEDIA_TYPE_VIDEO)) {
  }
  EXPECT_EQ(first.pts, 0);
  EXPECT_FALSE(all.empty());
}

TEST(RkTrackDemuxer, ATimestampJumpOfThirtySecondsIsAbsorbed) {
  auto demuxer = openTrack(track({clip("jump.ts")}));
  const std::vector<Out> video = media(drain(*demuxer), RK_MEDIA_TYPE_VIDEO);
  ASSERT_GT(video.size(), 90u);
  int64_t largest = 0;
  for (size_t i = 1; i < video.size(); ++i) largest = std::max(largest, video[i].dts - video[i - 1].dts);
  // The packet after the jump follows one frame duration later.
  EXPECT_EQ(largest, 40000);
  EXPECT_NEAR(video.back().dts, 4000000 - 40000, 40000);
}

// ------------------------------------------------------------------ seeking

struct SeekCase {
  const char* name;
  int64_t positionUs;
  int mode;
  int64_t firstVideoPts;
  int64_t firstAudioMin;  // the first audio pts is at least this
  int64_t firstAudioMax;  // and at most this
};

class TrackSeek : public testing::TestWithParam<SeekCase> {};

TEST_P(TrackSeek, StartsWhereTheModeSays) {
  const SeekCase& c = GetParam();
  const std::vector<int64_t> keys = keyFramesUs(path("gop2.mov"));
  ASSERT_EQ(keys, (std::vector<int64_t>{0, 2000000, 4000000, 6000000, 8000000}));
  auto demuxer = openTrack(track({clip("gop2.mov")}));
  ASSERT_EQ(demuxer->seek(c.positionUs, c.mode), RK_OK);
  const Out params = next(*demuxer);
  EXPECT_TRUE(params.starting & RkAVDataStartingEvent::PTS_DISCONTINUOUS);
  const std::vector<Out> all = drain(*demuxer, 400);
  const std::vector<Out> video = media(all, RK_MEDIA_TYPE_VIDEO);
  const std::vector<Out> audio = media(all, RK_MEDIA_TYPE_AUDIO);
  ASSERT_FALSE(video.empty());
  ASSERT_FALSE(audio.empty());
  EXPECT_EQ(video.front().pts, c.firstVideoPts);
  EXPECT_TRUE(video.front().flags & RK_PKT_FLAG_KEY);
  EXPECT_GE(audio.front().pts, c.firstAudioMin);
  EXPECT_LE(audio.front().pts, c.firstAudioMax);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, TrackSeek,
    testing::Values(SeekCase{"Default", 5000000, SEEK_MODE_DEFAULT, 4000000, 4000000, 4030000},
                    SeekCase{"PreviousKeyFrame", 5000000, SEEK_MODE_PREVIOUS_KEY_FRAME, 4000000, 4000000, 4030000},
                    SeekCase{"NextKeyFrame", 5000000, SEEK_MODE_NEXT_KEY_FRAME, 6000000, 6000000, 6030000},
                    // 70 ms after a key frame: that key frame counts as reached.
                    SeekCase{"NextKeyFrameWithinTolerance", 6070000, SEEK_MODE_NEXT_KEY_FRAME, 6000000, 6000000,
                             6030000},
                    // Accurate: video from the key frame, audio from the position.
                    SeekCase{"Accurate", 5000000, SEEK_MODE_ACCURATE_POSITION, 4000000, 5000000, 5030000}),
    [](const testing::TestParamInfo<SeekCase>& info) { return info.param.name; });

TEST(RkTrackDemuxer, SeekToANamedClipAndPastTheEnd) {
  auto demuxer = openTrack(track({clip("A.mov"), clip("B.mov"), clip("C.mov")}));
  ASSERT_EQ(demuxer->seek(1, SEEK_MODE_NEXT_CLIP), RK_OK);
  const Out params = next(*demuxer);
  EXPECT_EQ(params.sliceStart, 1);
  const std::vector<Out> video = media(drain(*demuxer, 5), RK_MEDIA_TYPE_VIDEO);
  ASSERT_FALSE(video.empty());
  EXPECT_EQ(video.front().pts, 3000000);

  EXPECT_EQ(demuxer->seek(9000000, SEEK_MODE_DEFAULT), RK_ERROR_GENERAL_EOF);
  const Out end = next(*demuxer);
  EXPECT_EQ(end.result, RK_ERROR_GENERAL_EOF);
  EXPECT_TRUE(end.ending & RkAVDataEndingEvent::EOS);
}

TEST(RkTrackDemuxer, BestStartSearchStaysWithinItsBoundAndStartsFromTheKeyFrame) {
  const std::vector<int64_t> keys = keyFramesUs(path("onegop.mp4"));
  ASSERT_EQ(keys, (std::vector<int64_t>{0}));
  auto demuxer = openTrack(track({clip("onegop.mp4")}), RK_TRACK_DEMUXER_TRACK_VIDEO);
  demuxer->setPreReadLimits(20, 1 << 30);
  ASSERT_EQ(demuxer->seek(3000000, SEEK_MODE_NEXT_KEY_FRAME), RK_OK);
  size_t packets = 0;
  int64_t bytes = 0;
  demuxer->getPreReadPeak(&packets, &bytes);
  EXPECT_LE(packets, 20u);
  const std::vector<Out> video = media(drain(*demuxer, 50), RK_MEDIA_TYPE_VIDEO);
  ASSERT_FALSE(video.empty());
  EXPECT_EQ(video.front().pts, 0);
  EXPECT_TRUE(video.front().flags & RK_PKT_FLAG_KEY);
  for (size_t i = 1; i < video.size(); ++i) EXPECT_EQ(video[i].pts - video[i - 1].pts, 40000);

  // The same with a byte bound of 30 kB.
  auto byBytes = openTrack(track({clip("onegop.mp4")}), RK_TRACK_DEMUXER_TRACK_VIDEO);
  byBytes->setPreReadLimits(100000, 30000);
  ASSERT_EQ(byBytes->seek(3000000, SEEK_MODE_NEXT_KEY_FRAME), RK_OK);
  byBytes->getPreReadPeak(&packets, &bytes);
  // The bound is checked before each read: the list ends at most one packet
  // above it.
  EXPECT_GT(bytes, 0);
  EXPECT_LT(bytes, 30000 + 20000);
  const std::vector<Out> first = media(drain(*byBytes, 3), RK_MEDIA_TYPE_VIDEO);
  ASSERT_FALSE(first.empty());
  EXPECT_EQ(first.front().pts, 0);
}

// ------------------------------------------------------ parameters, programs

TEST(RkTrackDemuxer, ContainerTypesAndPrograms) {
  RkTrackDemuxerContainerParams mp4;
  openTrack(track({clip("onegop.mp4")}), RK_TRACK_DEMUXER_TRACK_VIDEO)->getContainerParams(mp4);
  EXPECT_EQ(mp4.containerType, RK_CONTAINER_TYPE_NOT_HLS);
  RkTrackDemuxerContainerParams hls;
  openTrack(track({clip("vod.m3u8")}))->getContainerParams(hls);
  EXPECT_NE(hls.containerFormat.find("hls"), std::string::npos);
  EXPECT_EQ(hls.containerType, RK_CONTAINER_TYPE_HLS);

  // The master playlist's two variants with ffprobe's variant_bitrate.
  const auto probed = runProcess({"ffprobe", "-v", "error", "-show_entries", "program_tags=variant_bitrate", "-of",
                                  "csv=p=0", path("master.m3u8")});
  std::multiset<int64_t> expected;
  std::istringstream in(probed.out);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) expected.insert(std::stoll(line));
  }
  ASSERT_EQ(expected.size(), 2u) << probed.describe();
  std::vector<RkProgramInfo> programs;
  openTrack(track({clip("master.m3u8")}))->getProgramInfos(programs);
  std::multiset<int64_t> listed;
  for (const RkProgramInfo& program : programs) listed.insert(program.bandwidth);
  EXPECT_EQ(listed, expected);
}

TEST(RkTrackDemuxer, StreamSelectionAndInternalAudioFillers) {
  auto demuxer = openTrack(track({clip("gop2.mov")}));
  RkTrackDemuxerAudioParams audio;
  demuxer->getAudioParams(audio);
  EXPECT_EQ(audio.audioSampleRate, 44100);
  ASSERT_EQ(audio.tracks.size(), 1u);
  RkTrackDemuxerVideoParams video;
  demuxer->getVideoParams(video);
  EXPECT_EQ(video.videoWidth, 320);
  EXPECT_EQ(video.videoFrameRate, 25);

  // Stream 5 of 2: refused, but the switch index is kept for stream 5.
  EXPECT_EQ(demuxer->selectTrack(RK_MEDIA_TYPE_AUDIO, 5, 9), RK_ERROR_GENERAL_INVALID_ARG);

  ASSERT_EQ(demuxer->deselectAllInternalAudioTracks(), RK_OK);
  std::vector<Out> part = drain(*demuxer, 60);
  EXPECT_FALSE(media(part, RK_MEDIA_TYPE_AUDIO, true).empty());
  EXPECT_TRUE(media(part, RK_MEDIA_TYPE_AUDIO, false).empty());
  ASSERT_EQ(demuxer->selectInternalAudioTrack(RK_MEDIA_TYPE_AUDIO, audio.tracks[0].streamIndex, 1), RK_OK);
  part = drain(*demuxer, 60);
  EXPECT_FALSE(media(part, RK_MEDIA_TYPE_AUDIO, false).empty());
  EXPECT_TRUE(media(part, RK_MEDIA_TYPE_AUDIO, true).empty()) << "fillers stop once the audio is selected again";
}

TEST(RkTrackDemuxer, OpenFailuresEndWithTheirCodes) {
  int result = 0;
  openTrack(track({}), RK_TRACK_DEMUXER_TRACK_AV, {}, &result);
  EXPECT_EQ(result, RK_ERROR_PLAYER_TRACK_NO_CLIP);
  RkDataSourceClip missing;
  missing.path = path("missing.mp4");
  auto demuxer = openTrack(track({missing}), RK_TRACK_DEMUXER_TRACK_AV, {}, &result);
  EXPECT_NE(result, RK_OK);
  // Nothing to read, no crash.
  EXPECT_NE(next(*demuxer).result, RK_OK);
}

// ------------------------------------------------------------------- tables

TEST(RkTrackDemuxer, InstanceIdsWrapToOneAfterTheLargest) {
  std::vector<int16_t> seen;
  auto first = std::make_unique<RkTrackDemuxer>("t", rk_utils::RkCoreContext());
  const int16_t start = first->instanceId();
  int16_t id = start;
  int made = 1;
  while (id != 0x7FFF) {
    RkTrackDemuxer one("t", rk_utils::RkCoreContext());
    EXPECT_EQ(one.instanceId(), static_cast<int16_t>(id + 1));
    id = one.instanceId();
    ++made;
    ASSERT_LT(made, 40000);
  }
  if (start == 0) {
    EXPECT_EQ(made, 32768) << "the 32768th of a process gets 0x7FFF";
  }
  RkTrackDemuxer after("t", rk_utils::RkCoreContext());
  EXPECT_EQ(after.instanceId(), 1);
}

TEST(RkTrackDemuxer, ConfigurationDumpNamesEveryFieldInOrder) {
  IRkTrackDemuxer::Config config;
  config.startPosUs = 1500000;
  config.bKeepOriginalPts = true;
  config.nProgramIdx = 2;
  std::string text = config.dump("caller");
  const std::vector<std::string> names = {
      "startPosUs:1500000", "nStartPosSeekMode:0", "nStartSeqNum:0", "maxAnalyzeDurationUs:0",
      "nPreLoadPacketDurationUs:0", "bufferPacketDurationUs:0", "minBufferingPacketDurationUs:1000000",
      "minBufferingTimeUs:0", "maxBufferingTimeUs:-9223372036854775808", "nTCPTimeoutInMilliSec:-1",
      "nTCPRetryCount:-1", "bKeepOriginalPts:1", "bEnableSwitchBySegment:0",
      "dataSourceSwitchMinBufferDurationUs:1000000", "dataSourceSwitchTimeOutUs:3000000", "nProgramIdx:2"};
  std::istringstream lines(text);
  std::string line;
  for (const std::string& expected : names) {
    ASSERT_TRUE(std::getline(lines, line));
    EXPECT_EQ(line, expected);
  }
  ASSERT_TRUE(std::getline(lines, line));
  EXPECT_EQ(line.rfind("pDemuxEventCb:", 0), 0u);
  ASSERT_TRUE(std::getline(lines, line));
  EXPECT_EQ(line.rfind("pDemuxerInterruptCb:", 0), 0u);
  ASSERT_TRUE(std::getline(lines, line));
  EXPECT_EQ(line, "specSeiTypes:");
  config.specSeiTypes = {5, 100};
  text = config.dump("caller");
  EXPECT_EQ(text.substr(text.rfind('\n') + 1), "specSeiTypes:5 100 ");
}

struct InterruptFlag : IRkDemuxerInterruptCallback {
  bool on = false;
  bool isInterrupted() override { return on; }
};

TEST(RkTrackDemuxer, InterruptQueryAnswersTheConfiguredCallback) {
  RkTrackDemuxer none("t", rk_utils::RkCoreContext());
  EXPECT_FALSE(none.isInterrupted());
  InterruptFlag flag;
  IRkTrackDemuxer::Config config;
  config.pDemuxerInterruptCb = &flag;
  auto demuxer = openTrack(track({clip("A.mov")}), RK_TRACK_DEMUXER_TRACK_AV, config);
  RkDrmManager::InterruptCallback& query = *demuxer;
  EXPECT_FALSE(query.isInterrupted());
  flag.on = true;
  EXPECT_TRUE(query.isInterrupted());
}

uint8_t* privateTagSideData(const std::vector<std::string>& tags, int32_t* size) {
  *size = 4 + static_cast<int32_t>(tags.size()) * RK_PRIVATE_TAG_SLOT_SIZE;
  auto* data = static_cast<uint8_t*>(calloc(1, static_cast<size_t>(*size)));
  const int32_t count = static_cast<int32_t>(tags.size());
  memcpy(data, &count, 4);
  for (size_t i = 0; i < tags.size(); ++i) memcpy(data + 4 + i * RK_PRIVATE_TAG_SLOT_SIZE, tags[i].data(), tags[i].size());
  return data;
}

// An SEI list side-data entry holding one record.
uint8_t* seiSideData(int32_t codecId, int32_t payloadType, const std::vector<uint8_t>& payload, int32_t* size) {
  RkSeiInfoList* list = rkSeiInfoListAlloc(1);
  list->entries[0].codecId = codecId;
  list->entries[0].payloadType = payloadType;
  list->entries[0].payloadSize = static_cast<int32_t>(payload.size());
  list->entries[0].payload = static_cast<uint8_t*>(malloc(payload.size()));
  memcpy(list->entries[0].payload, payload.data(), payload.size());
  uint8_t* data = rkSeiInfoListToSideData(list, size);
  rkSeiInfoListFree(&list);
  return data;
}

std::vector<uint8_t> hdrVividPayload() {
  RkBitWriter w;
  for (uint8_t b : {0x26, 0x00, 0x04, 0x00, 0x05}) w.bits(b, 8);
  w.bits(1, 8);  // system start code
  w.bits(100, 12);
  w.bits(200, 12);
  w.bits(300, 12);
  w.bits(4000, 12);
  w.bit(0);  // no tone mapping
  w.bit(0);  // no colour saturation mapping
  w.align();
  return w.data();
}

struct SideDataCase {
  const char* name;
  std::vector<std::string> tags;
  int32_t seiCodec;  // 0: no SEI entry
  std::vector<uint8_t> seiPayload;
  std::vector<std::string> reportedTags;
  bool seiInfo;
  bool hdrVivid;
};

class SideDataLifting : public testing::TestWithParam<SideDataCase> {};

TEST_P(SideDataLifting, ReportsWhatTheCallbackTagsAndTheSeiListHold) {
  const SideDataCase& c = GetParam();
  IRkTrackDemuxer::Config config;
  config.hlsCallbackTags = {"#EXT-X-CUE"};
  auto demuxer = openTrack(track({clip("A.mov")}), RK_TRACK_DEMUXER_TRACK_AV, config);
  RkPacketWrapper wrapper;
  wrapper.packet = static_cast<RkPacket*>(malloc(sizeof(RkPacket)));
  rkPacketInit(wrapper.packet);
  int32_t size = 0;
  if (!c.tags.empty()) {
    uint8_t* data = privateTagSideData(c.tags, &size);
    ASSERT_EQ(addRkPacketSideData(wrapper.packet, RK_PKT_DATA_PRIVATE_TAGS, data, size), 0);
  }
  if (c.seiCodec != 0) {
    uint8_t* data = seiSideData(c.seiCodec, 4, c.seiPayload, &size);
    ASSERT_EQ(addRkPacketSideData(wrapper.packet, RK_PKT_DATA_SEI_LIST, data, size), 0);
  }
  EXPECT_EQ(demuxer->handlePacketSideData(wrapper), RK_OK);
  const RkAVDataStartingEvent& event = wrapper.startingEvent;
  EXPECT_EQ(std::vector<std::string>(event.privateTags.begin(), event.privateTags.end()), c.reportedTags);
  EXPECT_EQ((event.typeFlags & RkAVDataStartingEvent::PRIVATE_TAG) != 0, !c.reportedTags.empty());
  EXPECT_EQ((event.typeFlags & RkAVDataStartingEvent::VIDEO_SEI_INFO) != 0, c.seiInfo);
  EXPECT_EQ((event.typeFlags & RkAVDataStartingEvent::HDR_VIVID_DYNAMIC_METADATA) != 0, c.hdrVivid);
  EXPECT_EQ(event.hdrVividDynamicMetadata != nullptr, c.hdrVivid);
  if (c.seiInfo) {
    ASSERT_EQ(event.seiInfos.size(), 1u);
    ASSERT_EQ(event.seiInfos[0]->count(), 1);
    const RkSeiInfo& copy = event.seiInfos[0]->seiInfoList->entries[0];
    EXPECT_EQ(copy.payloadSize, static_cast<int32_t>(c.seiPayload.size()));
    EXPECT_EQ(memcmp(copy.payload, c.seiPayload.data(), c.seiPayload.size()), 0);
  }
  if (c.hdrVivid) {
    EXPECT_EQ(event.hdrVividDynamicMetadata->maximum_maxrgb[0], 4000);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SideDataLifting,
    testing::Values(
        SideDataCase{"OnlyTheTagNamingACallbackTag", {"#EXT-X-OTHER:1", "#EXT-X-CUE-OUT:30"}, 0, {},
                     {"#EXT-X-CUE-OUT:30"}, false, false},
        SideDataCase{"NoMatchingTag", {"#EXT-X-OTHER:1"}, 0, {}, {}, false, false},
        SideDataCase{"HevcUserDataThatIsNotVivid", {}, RK_CODEC_ID_HEVC, {0xB5, 0x00, 0x31, 0x47, 0x41}, {}, true,
                     false},
        SideDataCase{"HevcVivid", {}, RK_CODEC_ID_HEVC, hdrVividPayload(), {}, true, true},
        SideDataCase{"H264UserDataIsNeverVivid", {}, RK_CODEC_ID_H264, hdrVividPayload(), {}, true, false}),
    [](const testing::TestParamInfo<SideDataCase>& info) { return info.param.name; });

TEST(RkTrackDemuxer, DamagedSeiSideDataIsIgnored) {
  auto demuxer = openTrack(track({clip("A.mov")}));
  // count 1000 with a few bytes, then a payload size running past the end.
  const std::vector<std::vector<uint8_t>> damaged = {
      {0xE8, 0x03, 0, 0, 1, 2, 3},
      {1, 0, 0, 0, 172, 0, 0, 0, 4, 0, 0, 0, 0xFF, 0xFF, 0, 0, 0, 1, 2},
      {0xFF, 0xFF, 0xFF, 0xFF},
  };
  for (const auto& bytes : damaged) {
    RkPacketWrapper wrapper;
    wrapper.packet = static_cast<RkPacket*>(malloc(sizeof(RkPacket)));
    rkPacketInit(wrapper.packet);
    auto* data = static_cast<uint8_t*>(malloc(bytes.size()));
    memcpy(data, bytes.data(), bytes.size());
    ASSERT_EQ(addRkPacketSideData(wrapper.packet, RK_PKT_DATA_SEI_LIST, data, static_cast<int32_t>(bytes.size())), 0);
    EXPECT_EQ(demuxer->handlePacketSideData(wrapper), RK_OK);
    EXPECT_EQ(wrapper.startingEvent.typeFlags, 0u);
  }
}

}  // namespace
