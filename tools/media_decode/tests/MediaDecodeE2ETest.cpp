// media_decode against ffmpeg's own decode of media it makes at test time:
// every video frame's MD5 equals ffmpeg's framemd5, in order and count (the
// B-frame clips' last frames included); every audio frame equals ffmpeg's,
// frame for frame and with its timestamp, short of the priming and padding
// samples that the packets' skip side data names (ffprobe lists it). Also
// long files of one medium, the counts-only switch, and the exit statuses
// for a file that is no media and for bad arguments.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "media/core/testing/RkDecodeTestMedia.h"
#include "media/core/testing/RkTestMd5.h"
#include "support/testing/RunProcess.h"

namespace {

using vantel::testing::ProcessResult;
using vantel::testing::runProcess;

std::string driverPath() {
  const char* dir = std::getenv("VANTEL_BIN_DIR");
  return std::string(dir != nullptr ? dir : ".") + "/media_decode";
}

// One printed frame line, as key=value fields.
struct Line {
  std::map<std::string, std::string> fields;
  const std::string& operator[](const std::string& key) const {
    static const std::string kEmpty;
    auto it = fields.find(key);
    return it == fields.end() ? kEmpty : it->second;
  }
};

std::vector<Line> framesOf(const std::string& out, const std::string& type) {
  std::vector<Line> lines;
  std::istringstream in(out);
  for (std::string text; std::getline(in, text);) {
    std::istringstream words(text);
    std::string word;
    words >> word;
    if (word != "frame") continue;
    Line line;
    while (words >> word) {
      const size_t eq = word.find('=');
      if (eq != std::string::npos) line.fields[word.substr(0, eq)] = word.substr(eq + 1);
    }
    if (line["type"] == type) lines.push_back(line);
  }
  return lines;
}

struct Format {
  const char* pcm;  // ffmpeg's raw output format with the same samples
  int bytes;
  bool planar;
};

Format formatOf(const std::string& name) {
  if (name == "FLTP") return {"f32le", 4, true};
  if (name == "FLT") return {"f32le", 4, false};
  if (name == "S16P") return {"s16le", 2, true};
  if (name == "S16") return {"s16le", 2, false};
  if (name == "S32P") return {"s32le", 4, true};
  if (name == "S32") return {"s32le", 4, false};
  if (name == "DBLP") return {"f64le", 8, true};
  return {"", 0, false};
}

struct Case {
  const char* name;  // file name in the media cache
  std::vector<std::string> args;
  bool video;
  bool audio;
};

const char* const kTone = "sine=frequency=440:sample_rate=48000:duration=1.3";

std::vector<std::string> avInputs(const std::string& video, const std::string& audio) {
  std::vector<std::string> args = {
      "-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=1.2", "-f", "lavfi", "-i", kTone, "-ac", "2"};
  std::istringstream v(video + " " + audio);
  for (std::string word; v >> word;) args.push_back(word);
  return args;
}

std::vector<std::string> audioInput(const std::string& codec) {
  std::vector<std::string> args = {"-f", "lavfi", "-i", kTone, "-ac", "2"};
  std::istringstream words(codec);
  for (std::string word; words >> word;) args.push_back(word);
  return args;
}

std::vector<Case> corpus() {
  return {
      {"d2_h264_aac.mp4", avInputs("-c:v libx264 -bf 3 -g 12 -pix_fmt yuv420p", "-c:a aac"), true, true},
      {"d2_hevc_ac3.mkv", avInputs("-c:v libx265 -x265-params log-level=none -pix_fmt yuv420p", "-c:a ac3"), true,
       true},
      {"d2_vp9_opus.webm", avInputs("-c:v libvpx-vp9 -deadline realtime -cpu-used 8", "-c:a libopus"), true, true},
      {"d2_mpeg4_mp3.avi", avInputs("-c:v mpeg4", "-c:a libmp3lame"), true, true},
      {"d2_mjpeg.avi",
       {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=1.2", "-c:v", "mjpeg"},
       true,
       false},
      {"d2_tone.flac", audioInput("-c:a flac"), false, true},
      // Audio alone: no video sets the pace, the demuxer fills in for it. The
      // two AAC rows take 6-8 CPU-s each alone under the sanitizers, and may
      // pass 10 s when two cores are shared.
      {"d3_aac.m4a", audioInput("-c:a aac"), false, true},
      {"d3_aac_audio_only.mp4", audioInput("-c:a aac"), false, true},
      {"d3_vorbis.ogg", audioInput("-c:a libvorbis"), false, true},
      {"d3_opus.opus", audioInput("-c:a libopus"), false, true},
      {"d3_flac.oga", audioInput("-c:a flac"), false, true},
      {"d3_mp3_cbr.mp3", audioInput("-c:a libmp3lame -b:a 128k"), false, true},
      {"d3_mp3_vbr.mp3", audioInput("-c:a libmp3lame -q:a 4"), false, true},
      {"d3_mp3_mono_22k.mp3", audioInput("-c:a libmp3lame -ac 1 -ar 22050"), false, true},
      {"d3_pcm.wav", audioInput("-c:a pcm_s16le"), false, true},
      // B-frames in AVI: the last picture comes out of the drain without a pts.
      {"d3_mpeg4_bframes_mp3.avi", avInputs("-c:v mpeg4 -bf 2", "-c:a libmp3lame"), true, true},
      {"d3_h264_mp3.flv", avInputs("-c:v libx264 -bf 2 -pix_fmt yuv420p", "-c:a libmp3lame -ar 44100"), true, true},
      {"d3_h264_ac3.mkv", avInputs("-c:v libx264 -bf 2 -pix_fmt yuv420p", "-c:a ac3"), true, true},
  };
}

// FFmpeg's untrimmed decode as the core's frame hash reads it: interleaved
// samples, or for a planar format one plane per channel, laid out once so that
// hashing a stretch copies a run per plane. The stretch search below hashes up
// to the priming samples' count of stretches, and a copy per sample there
// costs seconds in a test program built without optimization.
class DecodedSamples {
 public:
  DecodedSamples(const std::vector<uint8_t>& interleaved, int channels, const Format& format)
      : bytes_(format.bytes),
        channels_(channels),
        samples_(interleaved.size() / (static_cast<size_t>(channels) * format.bytes)),
        planar_(format.planar) {
    if (!planar_) {
      data_ = interleaved;
      return;
    }
    data_.resize(samples_ * channels_ * bytes_);
    for (size_t ch = 0; ch < channels_; ++ch)
      for (size_t s = 0; s < samples_; ++s)
        std::memcpy(data_.data() + (ch * samples_ + s) * bytes_, interleaved.data() + (s * channels_ + ch) * bytes_,
                    bytes_);
  }

  // The core's frame hash of `samples` samples from sample `start` on:
  // planes in order for a planar format.
  std::string md5(size_t start, size_t samples) const {
    if (!planar_)
      return rkcore::testing::md5Hex(data_.data() + start * channels_ * bytes_, samples * channels_ * bytes_);
    std::vector<uint8_t> planes(samples * channels_ * bytes_);
    for (size_t ch = 0; ch < channels_; ++ch)
      std::memcpy(planes.data() + ch * samples * bytes_, data_.data() + (ch * samples_ + start) * bytes_,
                  samples * bytes_);
    return rkcore::testing::md5Hex(planes);
  }

 private:
  size_t bytes_;
  size_t channels_;
  size_t samples_;
  bool planar_;
  std::vector<uint8_t> data_;
};

std::vector<uint8_t> joined(const std::vector<rkcore::testing::ReferenceAudioFrame>& frames) {
  std::vector<uint8_t> all;
  for (const auto& frame : frames) all.insert(all.end(), frame.bytes.begin(), frame.bytes.end());
  return all;
}

// The core's packets carry no skip side data, so its decoders keep the
// priming and padding samples that ffmpeg drops for it. Where ffmpeg's
// decode lies in its untrimmed one (-flags2 +skip_manual), the core's frames
// must be that untrimmed decode, reaching at most as many samples before and
// after ffmpeg's as the side data names; in between they are ffmpeg's
// frames, boundary for boundary, with ffmpeg's timestamps (within a
// millisecond, the step of the coarsest container clock, FLV's).
void expectAudioEqualsFFmpegs(const std::string& path, const std::vector<Line>& audio) {
  const Format format = formatOf(audio[0]["fmt"]);
  ASSERT_GT(format.bytes, 0) << "unexpected sample format " << audio[0]["fmt"];
  const int channels = std::stoi(audio[0]["channels"]);
  const int64_t rate = std::stoll(audio[0]["sample_rate"]);
  const size_t sampleBytes = static_cast<size_t>(channels) * format.bytes;
  const auto untrimmed = rkcore::testing::referenceAudioFrames(path, format.pcm, true);
  const auto trimmed = rkcore::testing::referenceAudioFrames(path, format.pcm, false);
  ASSERT_FALSE(untrimmed.empty());
  ASSERT_FALSE(trimmed.empty());
  const rkcore::testing::SkippedSamples skipped = rkcore::testing::probeSkippedSamples(path);
  const std::vector<uint8_t> all = joined(untrimmed);
  const std::vector<uint8_t> kept = joined(trimmed);
  ASSERT_GE(all.size(), kept.size());
  size_t keptFrom = 0;  // in samples of the untrimmed decode
  bool located = false;
  for (; keptFrom * sampleBytes + kept.size() <= all.size(); ++keptFrom) {
    if (std::equal(kept.begin(), kept.end(), all.begin() + static_cast<ptrdiff_t>(keptFrom * sampleBytes))) {
      located = true;
      break;
    }
  }
  ASSERT_TRUE(located) << "ffmpeg's decode is no stretch of its untrimmed decode";
  const size_t keptTo = keptFrom + kept.size() / sampleBytes;
  const size_t total = all.size() / sampleBytes;
  const DecodedSamples decoded(all, channels, format);

  // Where the core's first frame starts: at most the priming samples before
  // ffmpeg's first one, never after it.
  const size_t firstSamples = std::stoul(audio[0]["samples"]);
  const size_t earliest = keptFrom > static_cast<size_t>(skipped.start) ? keptFrom - skipped.start : 0;
  size_t offset = 0;
  bool found = false;
  for (size_t start = earliest; start <= keptFrom && !found; ++start) {
    if ((start + firstSamples) * sampleBytes > all.size()) break;
    if (decoded.md5(start, firstSamples) == audio[0]["md5"]) {
      offset = start;
      found = true;
    }
  }
  ASSERT_TRUE(found) << "the first frame does not start within " << skipped.start << " samples before ffmpeg's";

  std::map<size_t, size_t> frameAt;  // ffmpeg's frame start (untrimmed samples) -> index
  size_t at = keptFrom;
  for (size_t i = 0; i < trimmed.size(); ++i) {
    frameAt[at] = i;
    at += trimmed[i].bytes.size() / sampleBytes;
  }
  const double toleranceSamples = static_cast<double>(rate) / 1000.0 + 1.0;
  size_t matched = 0;
  for (size_t i = 0; i < audio.size(); ++i) {
    const Line& frame = audio[i];
    SCOPED_TRACE("audio frame " + std::to_string(i));
    EXPECT_EQ(frame["fmt"], audio[0]["fmt"]);
    const size_t samples = std::stoul(frame["samples"]);
    ASSERT_LE(offset + samples, total) << "beyond ffmpeg's untrimmed decode";
    EXPECT_EQ(frame["md5"], decoded.md5(offset, samples));
    if (offset >= keptFrom && offset + samples <= keptTo) {
      const auto it = frameAt.find(offset);
      ASSERT_NE(it, frameAt.end()) << "a frame boundary ffmpeg does not have";
      const auto& reference = trimmed[it->second];
      EXPECT_EQ(reference.bytes.size() / sampleBytes, samples) << "a frame boundary ffmpeg does not have";
      ASSERT_NE(frame["pts_us"], "NOPTS");
      const double ptsSamples = static_cast<double>(std::stoll(frame["pts_us"])) * rate / 1e6;
      EXPECT_NEAR(ptsSamples, static_cast<double>(reference.pts), toleranceSamples);
      ++matched;
    }
    offset += samples;
  }
  EXPECT_GE(offset, keptTo) << "samples of ffmpeg's decode missing at the end";
  EXPECT_LE(offset, keptTo + skipped.end) << "more samples after ffmpeg's than the padding it names";
  EXPECT_GT(matched, 5u);
}

class MediaDecodeParity : public testing::TestWithParam<Case> {};

TEST_P(MediaDecodeParity, FramesEqualFFmpegsDecode) {
  const Case& c = GetParam();
  std::string error;
  const std::string path = rkcore::testing::referenceMedia(c.name, c.args, &error);
  ASSERT_FALSE(path.empty()) << error;
  const ProcessResult run = runProcess({driverPath(), path});
  ASSERT_EQ(run.status, 0) << run.describe();

  const std::vector<Line> video = framesOf(run.out, "video");
  if (c.video) {
    const std::vector<std::string> reference = rkcore::testing::referenceFrameMd5(path, "");
    ASSERT_FALSE(reference.empty());
    ASSERT_EQ(video.size(), reference.size());
    for (size_t i = 0; i < video.size(); ++i) {
      EXPECT_EQ(video[i]["md5"], reference[i]) << "video frame " << i;
      EXPECT_EQ(video[i]["width"], "320");
      EXPECT_EQ(video[i]["stream"], "0");
    }
  } else {
    EXPECT_TRUE(video.empty());
  }

  const std::vector<Line> audio = framesOf(run.out, "audio");
  if (!c.audio) {
    EXPECT_TRUE(audio.empty());
    return;
  }
  ASSERT_FALSE(audio.empty());
  for (const Line& frame : audio) ASSERT_EQ(frame["stream"], c.video ? "1" : "0");
  expectAudioEqualsFFmpegs(path, audio);
}

INSTANTIATE_TEST_SUITE_P(Corpus, MediaDecodeParity, testing::ValuesIn(corpus()),
                         [](const testing::TestParamInfo<Case>& info) {
                           std::string name = info.param.name;
                           for (char& ch : name)
                             if (ch == '.') ch = '_';
                           return name;
                         });

// ffprobe's count of the frames its decoder makes of a file's first stream
// of a type ("v" or "a").
long long ffprobeFrames(const std::string& path, const std::string& type) {
  const ProcessResult probed = runProcess({"ffprobe", "-v", "error", "-select_streams", type + ":0", "-count_frames",
                                           "-show_entries", "stream=nb_read_frames", "-of", "csv=p=0", path});
  return probed.status == 0 && !probed.out.empty() ? std::stoll(probed.out) : -1;
}

// A file with one medium only, longer than the packet queue holds (10 s): the
// demuxer's fillers for the other medium are taken by that medium's decoder
// thread, so the run ends, with every frame. --count-only prints the counts
// alone.
TEST(MediaDecode, LongFileWithOneMediumDecodesToItsEnd) {
  const struct {
    const char* name;
    std::vector<std::string> args;
    const char* type;
  } files[] = {
      {"d3_long_audio_only.mp3",
       {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=30", "-c:a", "libmp3lame"},
       "audio"},
      {"d3_long_video_only.mp4",
       {"-f", "lavfi", "-i", "testsrc2=size=96x64:rate=25:duration=30", "-c:v", "libx264", "-pix_fmt", "yuv420p"},
       "video"},
  };
  for (const auto& file : files) {
    SCOPED_TRACE(file.name);
    std::string error;
    const std::string path = rkcore::testing::referenceMedia(file.name, file.args, &error);
    ASSERT_FALSE(path.empty()) << error;
    const long long expected = ffprobeFrames(path, file.type[0] == 'a' ? "a" : "v");
    ASSERT_GT(expected, 700);
    const ProcessResult run = runProcess({driverPath(), "--count-only", path});
    ASSERT_EQ(run.status, 0) << run.describe();
    EXPECT_EQ(run.out, "count stream=0 type=" + std::string(file.type) + " frames=" + std::to_string(expected) + "\n");
  }
}

// With --count-only the decoder threads hand their frames to the counter
// directly rather than through a frame queue and a printer: the counts equal
// the listing's, whole and cut short by --max-frames.
TEST(MediaDecode, MaxFramesStopsEachStreamAndCountsEqualTheListing) {
  std::string error;
  const std::string path = rkcore::testing::referenceMedia("d2_h264_aac.mp4", corpus()[0].args, &error);
  ASSERT_FALSE(path.empty()) << error;
  for (const std::string maxFrames : {"", "3"}) {
    SCOPED_TRACE("max-frames " + maxFrames);
    std::vector<std::string> listing = {driverPath(), path};
    if (!maxFrames.empty()) listing.insert(listing.begin() + 1, "--max-frames=" + maxFrames);
    const ProcessResult run = runProcess(listing);
    ASSERT_EQ(run.status, 0) << run.describe();
    const size_t video = framesOf(run.out, "video").size();
    const size_t audio = framesOf(run.out, "audio").size();
    if (maxFrames.empty()) {
      EXPECT_GT(video, 3u);
      EXPECT_GT(audio, 3u);
    } else {
      EXPECT_EQ(video, 3u);
      EXPECT_EQ(audio, 3u);
    }
    listing.insert(listing.begin() + 1, "--count-only");
    const ProcessResult counted = runProcess(listing);
    ASSERT_EQ(counted.status, 0) << counted.describe();
    EXPECT_EQ(counted.out, "count stream=0 type=video frames=" + std::to_string(video) +
                               "\ncount stream=1 type=audio frames=" + std::to_string(audio) + "\n");
  }
}

TEST(MediaDecode, ExitStatuses) {
  std::string error;
  const std::string garbage = rkcore::testing::referenceMedia(
      "d2_garbage.txt", {"-f", "lavfi", "-i", "anoisesrc=d=0.1:seed=7", "-f", "u8"}, &error);
  ASSERT_FALSE(garbage.empty()) << error;
  const std::string folder = std::filesystem::path(garbage).parent_path().string();
  struct Row {
    std::vector<std::string> args;
    int status;
    std::string err;
  } rows[] = {
      // The source and the core's code, not a bare failure; for a local file
      // that cannot be read, the reason too.
      {{garbage}, 1, "media_decode: cannot open " + garbage + " (error 110"},
      {{"/nonexistent/clip.mp4"},
       1,
       "media_decode: cannot open /nonexistent/clip.mp4: No such file or directory (error 110"},
      {{folder}, 1, "media_decode: cannot open " + folder + ": Is a directory (error 110"},
      {{}, 2, "usage"},
      {{"a.mp4", "b.mp4"}, 2, "usage"},
      {{"--max-frames=x", "a.mp4"}, 2, "--max-frames"},
      {{"--max-frames=-1", "a.mp4"}, 2, "--max-frames"},
      {{"--verbose", "a.mp4"}, 2, "unknown option"},
      {{"--count-only=1", "a.mp4"}, 2, "--count-only"},
  };
  for (const Row& row : rows) {
    std::vector<std::string> argv = {driverPath()};
    argv.insert(argv.end(), row.args.begin(), row.args.end());
    const ProcessResult run = runProcess(argv);
    EXPECT_EQ(run.status, row.status) << run.describe();
    EXPECT_NE(run.err.find(row.err), std::string::npos) << run.describe();
    EXPECT_EQ(run.out.find("frame "), std::string::npos);
  }
}

// A listing, or the counts, that cannot reach standard output: no success.
TEST(MediaDecode, AListingIntoAFullDeviceFails) {
  std::string error;
  const std::string clip = rkcore::testing::referenceMedia(
      "d2_full_device.mp4", {"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=10:duration=0.5", "-pix_fmt", "yuv420p"},
      &error);
  ASSERT_FALSE(clip.empty()) << error;
  for (const std::string& mode : {std::string("--max-frames=1000"), std::string("--count-only")}) {
    SCOPED_TRACE(mode);
    const ProcessResult run = runProcess({"/bin/sh", "-c", "exec \"$0\" \"$@\" > /dev/full", driverPath(), mode, clip});
    EXPECT_EQ(run.status, 1) << run.describe();
    EXPECT_NE(run.err.find("media_decode: cannot write the standard output"), std::string::npos) << run.err;
  }
}

}  // namespace
