// The frames sdk_play receives through the SDK (run mode 0, the real adapter
// and core) against FFmpeg's own decode of the clip: each frame written with
// --frames, in pts order, against the reference frame of its pts, read by
// NumPy (frames_psnr.py). A frame may be missing only as a late-frame drop
// in the core's log, or as the first picture, shown before the SDK takes
// frames (sdk_play_test::frameListFault). At 322x240 the frames' rows are
// padded.
#include <gtest/gtest.h>

#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/testing/LineForm.h"
#include "support/testing/RunProcess.h"
#include "support/testing/TempDir.h"
#include "support/testing/TestClip.h"
#include "tools/sdk_play/testing/SdkPlayRun.h"

namespace {

struct FramesRow {
  const char* size;    // "WxH"
  const char* format;  // the driver's --format and FFmpeg's -pix_fmt
};

void PrintTo(const FramesRow& row, std::ostream* out) { *out << row.format << ' ' << row.size; }

class SdkPlayFramesE2E : public ::testing::TestWithParam<FramesRow> {};

size_t countOf(const std::string& text, const std::string& what) {
  size_t count = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++count;
  return count;
}

TEST_P(SdkPlayFramesE2E, EachFrameMatchesFFmpegsFrameOfItsPts) {
  const FramesRow row = GetParam();
  const std::string format = row.format;
  const int width = std::stoi(std::string(row.size));
  const int height = std::stoi(std::string(row.size).substr(std::string(row.size).find('x') + 1));
  const int pixelBytes = format == "bgra" ? 4 : 3;
  const std::string formatNumber = format == "bgra" ? "28" : "3";

  vantel::testing::TempDir folder("sdk-play-frames-");
  const std::string clip = folder.file("clip" + std::string(row.size) + ".mp4");
  const vantel::testing::ProcessResult made = vantel::testing::makeTestClip(clip, {.size = row.size});
  ASSERT_EQ(made.status, 0) << made.describe();
  const std::string reference = folder.file("reference.raw");
  const vantel::testing::ProcessResult decoded = vantel::testing::runProcess(
      {"ffmpeg", "-v", "error", "-i", clip, "-f", "rawvideo", "-pix_fmt", format, "-y", reference});
  ASSERT_EQ(decoded.status, 0) << decoded.describe();

  const std::string frames = folder.file("frames.raw");
  const vantel::testing::ProcessResult run =
      sdk_play_test::runSdkPlay({"--format=" + format, "--frames=" + frames, clip});
  ASSERT_EQ(run.status, 0) << run.describe();
  EXPECT_EQ(sdk_play_test::sanitizerReport(run.err), "");

  // Each frame line: its size and format as asked, pts rising.
  std::string ptsList;
  long long lastPts = -1;
  for (const std::string& line : sdk_play_test::linesOfPlayer(run.out, 0, true)) {
    const auto match = vantel::testing::fieldsOf(line, "frame pts_ms=%i width=%u height=%u format=%u");
    if (!match) continue;
    EXPECT_EQ(std::stoi((*match)[1]), width) << line;
    EXPECT_EQ(std::stoi((*match)[2]), height) << line;
    EXPECT_EQ((*match)[3], formatNumber) << line;
    const long long pts = std::stoll((*match)[0]);
    EXPECT_GT(pts, lastPts) << "frames out of pts order";
    lastPts = pts;
    ptsList += (ptsList.empty() ? "" : ",") + (*match)[0];
  }
  ASSERT_FALSE(ptsList.empty()) << run.out;

  const vantel::testing::ProcessResult compared = vantel::testing::runProcess(
      {"/usr/bin/python3", SDK_PLAY_FRAMES_PSNR_SCRIPT, reference, frames, std::to_string(width),
       std::to_string(height), std::to_string(pixelBytes), "25", ptsList});
  ASSERT_EQ(compared.status, 0) << compared.describe();
  // The first "frames=F reference_frames=R min_psnr=P" anywhere in the output.
  const auto summary = vantel::testing::findForm(compared.out, "frames=%u reference_frames=%u min_psnr=%[0-9.]");
  ASSERT_TRUE(summary) << compared.out;
  EXPECT_GE(std::stod(summary->fields[2]), 40.0) << compared.out;

  // The reference frames no written frame names: each one a late drop the
  // core logged, or the first picture.
  std::set<int> named;
  for (const auto& index : vantel::testing::findEveryForm(compared.out, "index=%u"))
    named.insert(std::stoi(index.fields[0]));
  EXPECT_EQ(named.size(), std::stoul(summary->fields[0])) << "two frames of one pts";
  const size_t firstMissing = named.count(0) == 0 ? 1 : 0;
  const size_t missing = std::stoul(summary->fields[1]) - named.size() - firstMissing;
  EXPECT_LE(missing, countOf(run.err, "pts lag, drop the frame")) << compared.out;
}

INSTANTIATE_TEST_SUITE_P(SizesAndFormats, SdkPlayFramesE2E,
                         ::testing::Values(FramesRow{"320x240", "bgr24"}, FramesRow{"320x240", "bgra"},
                                           FramesRow{"322x240", "bgr24"}, FramesRow{"322x240", "bgra"}),
                         [](const ::testing::TestParamInfo<FramesRow>& info) {
                           return std::string(info.param.format) + "_" + info.param.size;
                         });

}  // namespace
