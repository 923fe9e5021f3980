// media_decode against ffmpeg's own decode of media it makes at test time:
// every video frame's MD5 equals ffmpeg's framemd5, in order and count (the
// B-frame clip's last frames included); every audio frame's MD5 equals that
// of ffmpeg's PCM cut into the printed sample counts and split into planes
// for planar formats. Also the exit statuses for a file that is no media and
// for bad arguments.
#include <gtest/gtest.h>

#include <cstdlib>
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
  // The core's packets carry no skip-samples side data, so the decode of the
  // last packet keeps its padding: more samples at the end than ffmpeg's.
  bool paddedEnd;
};

std::vector<std::string> avInputs(const std::string& video, const std::string& audio) {
  std::vector<std::string> args = {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=1.2", "-f", "lavfi",
                                   "-i", "sine=frequency=440:sample_rate=48000:duration=1.3", "-ac", "2"};
  std::istringstream v(video + " " + audio);
  for (std::string word; v >> word;) args.push_back(word);
  return args;
}

std::vector<Case> corpus() {
  return {
      {"d2_h264_aac.mp4", avInputs("-c:v libx264 -bf 3 -g 12 -pix_fmt yuv420p", "-c:a aac"), true, true, false},
      {"d2_hevc_ac3.mkv", avInputs("-c:v libx265 -x265-params log-level=none -pix_fmt yuv420p", "-c:a ac3"), true, true,
       false},
      {"d2_vp9_opus.webm", avInputs("-c:v libvpx-vp9 -deadline realtime -cpu-used 8", "-c:a libopus"), true, true, true},
      {"d2_mpeg4_mp3.avi", avInputs("-c:v mpeg4", "-c:a libmp3lame"), true, true, false},
      {"d2_mjpeg.avi", {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=1.2", "-c:v", "mjpeg"}, true,
       false, false},
      {"d2_tone.flac",
       {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=1.3", "-ac", "2", "-c:a", "flac"}, false,
       true, false},
  };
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
  const Format format = formatOf(audio[0]["fmt"]);
  ASSERT_GT(format.bytes, 0) << "unexpected sample format " << audio[0]["fmt"];
  const std::vector<uint8_t> pcm = rkcore::testing::referencePcm(path, format.pcm);
  ASSERT_FALSE(pcm.empty());
  size_t at = 0;
  size_t compared = 0;
  for (size_t i = 0; i < audio.size(); ++i) {
    const Line& frame = audio[i];
    EXPECT_EQ(frame["fmt"], audio[0]["fmt"]);
    EXPECT_EQ(frame["sample_rate"], "48000");
    EXPECT_EQ(frame["stream"], c.video ? "1" : "0");
    const int channels = std::stoi(frame["channels"]);
    const size_t samples = std::stoul(frame["samples"]);
    const size_t size = samples * channels * format.bytes;
    if (at + size > pcm.size()) {
      // Only the padded end may go beyond ffmpeg's samples, and only in the last frame.
      EXPECT_TRUE(c.paddedEnd) << "audio frame " << i << " goes beyond ffmpeg's decode";
      EXPECT_EQ(i, audio.size() - 1);
      at += size;
      break;
    }
    std::vector<uint8_t> planes;
    if (format.planar) {
      for (int ch = 0; ch < channels; ++ch)
        for (size_t s = 0; s < samples; ++s) {
          const uint8_t* sample = pcm.data() + at + (s * channels + ch) * format.bytes;
          planes.insert(planes.end(), sample, sample + format.bytes);
        }
    } else {
      planes.assign(pcm.begin() + static_cast<ptrdiff_t>(at), pcm.begin() + static_cast<ptrdiff_t>(at + size));
    }
    EXPECT_EQ(frame["md5"], rkcore::testing::md5Hex(planes.data(), planes.size())) << "audio frame " << i;
    at += size;
    ++compared;
  }
  if (c.paddedEnd) {
    EXPECT_GE(at, pcm.size()) << "every sample of ffmpeg's decode";
  } else {
    EXPECT_EQ(at, pcm.size()) << "every sample of ffmpeg's decode, none more";
  }
  EXPECT_GT(compared, 5u);
}

INSTANTIATE_TEST_SUITE_P(Corpus, MediaDecodeParity, testing::ValuesIn(corpus()),
                         [](const testing::TestParamInfo<Case>& info) {
                           std::string name = info.param.name;
                           for (char& ch : name)
                             if (ch == '.') ch = '_';
                           return name;
                         });

TEST(MediaDecode, MaxFramesStopsEachStream) {
  std::string error;
  const std::string path = rkcore::testing::referenceMedia("d2_h264_aac.mp4", corpus()[0].args, &error);
  ASSERT_FALSE(path.empty()) << error;
  const ProcessResult run = runProcess({driverPath(), "--max-frames=3", path});
  ASSERT_EQ(run.status, 0) << run.describe();
  EXPECT_EQ(framesOf(run.out, "video").size(), 3u);
  EXPECT_EQ(framesOf(run.out, "audio").size(), 3u);
}

TEST(MediaDecode, ExitStatuses) {
  std::string error;
  const std::string garbage = rkcore::testing::referenceMedia(
      "d2_garbage.txt", {"-f", "lavfi", "-i", "anoisesrc=d=0.1:seed=7", "-f", "u8"}, &error);
  ASSERT_FALSE(garbage.empty()) << error;
  struct Row {
    std::vector<std::string> args;
    int status;
    const char* err;
  } rows[] = {
      {{garbage}, 1, "error 110"},  // the core's code, not a bare failure
      {{"/nonexistent/clip.mp4"}, 1, "error 110"},
      {{}, 2, "usage"},
      {{"a.mp4", "b.mp4"}, 2, "usage"},
      {{"--max-frames=x", "a.mp4"}, 2, "--max-frames"},
      {{"--max-frames=-1", "a.mp4"}, 2, "--max-frames"},
      {{"--verbose", "a.mp4"}, 2, "unknown option"},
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

}  // namespace
