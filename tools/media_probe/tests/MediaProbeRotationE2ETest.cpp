// A stream's rotation against ffprobe's reading of the display matrix. ffmpeg
// writes "rotate=90" as a matrix that ffprobe shows as 90 degrees and that
// turns the picture counter-clockwise; the core's record is the clockwise turn
// that shows the picture upright, so it is ffprobe's angle negated, 0 to 359.
// Both the demuxer's stream list and a track's timeline (what the decoders
// stamp on frames) must say so.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "support/testing/RunProcess.h"
#include "support/testing/TempDir.h"

namespace {

using vantel::testing::runProcess;

std::string driverPath() {
  const char* dir = std::getenv("VANTEL_BIN_DIR");
  return std::string(dir != nullptr ? dir : ".") + "/media_probe";
}

// ffprobe's display-matrix angle of the first video stream; 0 without one.
int ffprobeRotation(const std::string& path) {
  const auto run = runProcess({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                               "stream_side_data=rotation", "-of", "csv=p=0", path});
  EXPECT_EQ(run.status, 0) << run.describe();
  const std::string text = run.out.substr(0, run.out.find_first_of("\r\n"));
  return text.empty() ? 0 : std::stoi(text);
}

TEST(MediaProbeRotation, TheRecordIsFfprobesDisplayMatrixAngleNegated) {
  vantel::testing::TempDir dir("media-probe-rot-");
  const std::string base = dir.path() + "/clip.mp4";
  ASSERT_EQ(runProcess({"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25",
                        "-t", "0.2", "-c:v", "libx264", "-pix_fmt", "yuv420p", base})
                .status,
            0);
  const struct {
    const char* tag;  // -metadata:s:v:0 rotate=<tag>; null: the clip as made
    int ffprobe;      // what ffprobe reads from the matrix
    int record;       // the core's clockwise turn
  } rows[] = {{nullptr, 0, 0}, {"90", 90, 270}, {"180", -180, 180}, {"270", -90, 90}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.tag ? std::string("rotate=") + row.tag : std::string("no rotate tag"));
    std::string clip = base;
    if (row.tag) {
      clip = dir.path() + "/rot" + row.tag + ".mp4";
      ASSERT_EQ(runProcess({"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", base, "-c", "copy", "-metadata:s:v:0",
                            std::string("rotate=") + row.tag, clip})
                    .status,
                0);
    }
    const int probed = ffprobeRotation(clip);
    EXPECT_EQ(probed, row.ffprobe) << "ffprobe reads the matrix differently from what this table assumes";
    const int expected = ((-probed) % 360 + 360) % 360;
    EXPECT_EQ(expected, row.record);
    // The coded size stays; turning the picture is the frame's reader's job.
    const std::string line = "width=320 height=240 rotation=" + std::to_string(expected);
    for (const bool track : {false, true}) {
      std::vector<std::string> argv = {driverPath()};
      if (track) argv.push_back("--track");
      argv.push_back(clip);
      const auto run = runProcess(argv);
      ASSERT_EQ(run.status, 0) << run.describe();
      EXPECT_NE(run.out.find(line), std::string::npos) << (track ? "--track: " : "") << run.out;
    }
  }
}

}  // namespace
