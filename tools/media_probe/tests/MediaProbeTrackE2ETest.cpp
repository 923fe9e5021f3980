// media_probe --track on an "assets" description of three clips made by
// ffmpeg at test time: the listing puts every clip at the sum of the play
// times before it (ffprobe's durations), keeps each stream continuous across
// the joins and covers the clip without audio with millisecond fillers.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/testing/RunProcess.h"

namespace {

using vantel::testing::ProcessResult;
using vantel::testing::runProcess;

const std::string kMedia = "media-probe-track-media";

std::string driverPath() {
  const char* dir = std::getenv("VANTEL_BIN_DIR");
  return std::string(dir != nullptr ? dir : ".") + "/media_probe";
}

std::vector<std::string> words(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string word; in >> word;) out.push_back(word);
  return out;
}

class Media : public testing::Environment {
 public:
  void SetUp() override {
    if (access((kMedia + "/complete").c_str(), R_OK) == 0) return;
    char pattern[] = "media-probe-track-media.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string w = std::string(pattern) + "/";
    const std::string ff = "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=320x240:rate=25:duration=";
    const std::string sine = " -f lavfi -i sine=frequency=440:sample_rate=44100:duration=";
    const std::string codecs = " -c:v libx264 -bf 0 -g 25 -c:a pcm_s16le ";
    for (const std::string& command : {ff + "3" + sine + "3" + codecs + w + "A.mov",
                                       ff + "2 -an -c:v libx264 -bf 0 -g 25 " + w + "B.mov",
                                       ff + "4" + sine + "4" + codecs + w + "C.mov"}) {
      const ProcessResult made = runProcess(words(command));
      ASSERT_EQ(made.status, 0) << command << "\n" << made.describe();
    }
    std::ofstream(w + "complete") << "1\n";
    if (rename(pattern, kMedia.c_str()) != 0) {
      std::error_code ignored;
      std::filesystem::remove_all(pattern, ignored);
    }
  }
};

[[maybe_unused]] testing::Environment* const kMediaEnv = testing::AddGlobalTestEnvironment(new Media);

std::string path(const std::string& name) { return std::filesystem::absolute(kMedia + "/" + name).string(); }

int64_t ffprobeDurationUs(const std::string& file) {
  const ProcessResult probed =
      runProcess({"ffprobe", "-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", file});
  return static_cast<int64_t>(std::llround(std::stod(probed.out) * 1e6));
}

struct Line {
  int stream;
  int64_t pts;
  int size;
};

std::vector<Line> packetLines(const std::string& out) {
  std::vector<Line> lines;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    Line l{};
    long long pts = 0;
    if (std::sscanf(line.c_str(), "packet stream=%d pts_us=%lld dts_us=%*s key=%*d size=%d", &l.stream, &pts,
                    &l.size) == 3) {
      l.pts = pts;
      lines.push_back(l);
    }
  }
  return lines;
}

TEST(MediaProbeTrack, AssetsTimelinePutsEveryClipAtTheSumOfThePlayTimesBeforeIt) {
  const std::string assets = path("timeline.xml");
  std::ofstream(assets) << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<assets><av_tracks><av_track>"
                        << "<track_clip><clip_path>" << path("A.mov") << "</clip_path></track_clip>"
                        << "<track_clip><clip_path>" << path("B.mov") << "</clip_path></track_clip>"
                        << "<track_clip><clip_path>" << path("C.mov") << "</clip_path>"
                        << "<clip_startTimeMs>1000</clip_startTimeMs><clip_endTimeMs>2500</clip_endTimeMs>"
                        << "</track_clip></av_track></av_tracks></assets>\n";
  const ProcessResult run = runProcess({driverPath(), "--track", "--packets", assets});
  ASSERT_EQ(run.status, 0) << run.describe();
  const int64_t a = ffprobeDurationUs(path("A.mov"));
  const int64_t b = ffprobeDurationUs(path("B.mov"));
  const int64_t total = a + b + 1500000;
  EXPECT_NE(run.out.find("duration_us=" + std::to_string(total)), std::string::npos) << run.out;

  const std::vector<Line> lines = packetLines(run.out);
  std::vector<int64_t> video;
  std::vector<int64_t> audio;
  std::vector<Line> fillers;
  for (const Line& l : lines) {
    if (l.stream == 0) video.push_back(l.pts);
    if (l.stream == 1) audio.push_back(l.pts);
    if (l.stream == -1) fillers.push_back(l);
  }
  ASSERT_GT(video.size(), 150u);
  // Clip starts: the first video packet at or after each join lies within a
  // frame of the sum of the play times before it.
  for (int64_t start : {int64_t{0}, a, a + b}) {
    const auto first = std::find_if(video.begin(), video.end(), [&](int64_t t) { return t >= start - 40000; });
    ASSERT_NE(first, video.end());
    EXPECT_NEAR(*first, start, 40000) << "clip starting at " << start;
  }
  // Each stream is continuous: no step exceeds a frame beyond its own.
  for (size_t i = 1; i < video.size(); ++i) {
    EXPECT_GT(video[i], video[i - 1]);
    EXPECT_LE(video[i] - video[i - 1], 40000 + 40000) << i;
  }
  // Fillers cover B's span (no audio), each a whole number of milliseconds
  // and starting where the previous ended.
  ASSERT_FALSE(fillers.empty());
  EXPECT_NEAR(fillers.front().pts, a, 40000);
  for (size_t i = 0; i < fillers.size(); ++i) {
    EXPECT_EQ(fillers[i].size, 0);
    if (i > 0) {
      EXPECT_EQ((fillers[i].pts - fillers[i - 1].pts) % 1000, 0);
    }
  }
  EXPECT_NEAR(fillers.back().pts, a + b, 2 * 40000);
  // Audio: A's, then C's from 5 s on, nothing inside B's span.
  for (int64_t t : audio) EXPECT_TRUE(t < a + 40000 || t >= a + b - 40000) << t;
  EXPECT_NEAR(audio.back(), total, 40000);
}

// Times at either end of the 64-bit range, in each field the track's timeline
// is computed from, are refused as a bad argument (the core's code) before
// any sum of them can wrap: exit 1, no signal, no sanitizer report.
TEST(MediaProbeTrack, TimesAtTheLimitsAreRefusedAsBadArguments) {
  const std::string max = "9223372036854775807";
  const std::string min = "-9223372036854775808";
  auto clip = [](const std::string& name, const std::string& extra) {
    return "<track_clip><clip_path>" + path(name) + "</clip_path>" + extra + "</track_clip>";
  };
  struct Case {
    std::string why;
    std::string track;  // the av_track's content
  };
  const std::vector<Case> cases = {
      {"play time at the top", clip("A.mov", "<clip_playTimeMs>" + max + "</clip_playTimeMs>") + clip("B.mov", "")},
      {"play time at the bottom", clip("A.mov", "<clip_playTimeMs>" + min + "</clip_playTimeMs>")},
      {"insert time at the top", "<track_insertTimeMs>" + max + "</track_insertTimeMs>" + clip("A.mov", "")},
      {"insert time at the bottom", "<track_insertTimeMs>" + min + "</track_insertTimeMs>" + clip("A.mov", "")},
      {"start time at the top", clip("A.mov", "<clip_startTimeMs>" + max + "</clip_startTimeMs>")},
      {"start time at the bottom", clip("A.mov", "<clip_startTimeMs>" + min + "</clip_startTimeMs>")},
      {"end time at the top", clip("A.mov", "<clip_endTimeMs>" + max + "</clip_endTimeMs>")},
      {"duration at the top, then a clip",
       clip("A.mov", "<clip_durationMs>" + max + "</clip_durationMs>") + clip("B.mov", "")},
      {"duration at the bottom", clip("A.mov", "<clip_durationMs>" + min + "</clip_durationMs>")},
      {"start time just past 2^53 us", clip("A.mov", "<clip_startTimeMs>9007199254741</clip_startTimeMs>")},
  };
  const std::string assets = path("limits.xml");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    std::ofstream(assets, std::ios::trunc)
        << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<assets><av_tracks><av_track>" << c.track
        << "</av_track></av_tracks></assets>\n";
    const ProcessResult run = runProcess({driverPath(), "--track", assets});
    EXPECT_EQ(run.status, 1) << run.describe();
    EXPECT_EQ(run.signal, 0);
    EXPECT_NE(run.err.find("cannot open " + assets + " (error 11000012)"), std::string::npos) << run.err;
  }
  // Long but inside the range: opens, and the duration is the clip's own.
  std::ofstream(assets, std::ios::trunc) << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<assets><av_tracks><av_track>"
                                         << "<track_insertTimeMs>9007199254</track_insertTimeMs>" << clip("A.mov", "")
                                         << "</av_track></av_tracks></assets>\n";
  const ProcessResult run = runProcess({driverPath(), "--track", assets});
  EXPECT_EQ(run.status, 0) << run.describe();
  EXPECT_NE(run.out.find("duration_us=" + std::to_string(9007199254000 + ffprobeDurationUs(path("A.mov")))),
            std::string::npos)
      << run.out;
}

TEST(MediaProbeTrack, SingleUrlIsOneClipOfOneTrack) {
  const ProcessResult track = runProcess({driverPath(), "--track", "--packets", path("A.mov")});
  ASSERT_EQ(track.status, 0) << track.describe();
  const ProcessResult plain = runProcess({driverPath(), "--packets", path("A.mov")});
  ASSERT_EQ(plain.status, 0) << plain.describe();
  // Same streams, same packets (this file starts at 0, so the track timeline
  // is the file's), the track listing in delivery order.
  EXPECT_EQ(packetLines(track.out).size(), packetLines(plain.out).size());
  EXPECT_NE(track.out.find("stream index=0 type=video codec=H264 width=320 height=240 rotation=0"), std::string::npos)
      << track.out;
  EXPECT_NE(track.out.find("stream index=1 type=audio codec=PCM_S16LE sample_rate=44100 channels=1"),
            std::string::npos);

  const ProcessResult missing = runProcess({driverPath(), "--track", path("missing.mov")});
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("cannot open"), std::string::npos) << missing.describe();
}

// Only a file that declares itself XML at its start is a description: a
// media file is not read whole, and the same words in a tag at its end (the
// index of a QuickTime file written without faststart) leave it a media file.
TEST(MediaProbeTrack, OnlyTheFirstBytesTellADescription) {
  const std::string tagged = path("tagged.mov");
  ASSERT_EQ(runProcess({"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", path("A.mov"), "-c", "copy", "-metadata",
                        "comment=<?xml version=\"1.0\"?><assets/>", tagged})
                .status,
            0);
  const ProcessResult run = runProcess({driverPath(), "--track", tagged});
  ASSERT_EQ(run.status, 0) << run.describe();
  EXPECT_NE(run.out.find("stream index=0 type=video codec=H264"), std::string::npos) << run.out;
}

}  // namespace
