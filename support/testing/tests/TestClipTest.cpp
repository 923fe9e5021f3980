// makeTestClip against ffprobe: the picture size, frame rate, length, codecs,
// tone rate and key frames asked for are the file's, and a bad request fails
// with FFmpeg's reason.
#include "support/testing/TestClip.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/testing/TempDir.h"

namespace {

using vantel::testing::makeTestClip;
using vantel::testing::ProcessResult;
using vantel::testing::runProcess;

// ffprobe's `entries` of the clip's `stream` ("v" or "a"), one value a line.
std::string probe(const std::string& clip, const std::string& stream, const std::string& entries,
                  bool keyFramesOnly = false) {
  std::vector<std::string> argv{"ffprobe", "-v", "error", "-select_streams", stream};
  if (keyFramesOnly) argv.insert(argv.end(), {"-skip_frame", "nokey"});
  argv.insert(argv.end(), {"-show_entries", entries, "-of", "default=nw=1:nk=1", clip});
  const ProcessResult probed = runProcess(argv);
  EXPECT_EQ(probed.status, 0) << probed.describe();
  return probed.out;
}

TEST(TestClip, TheFileHasWhatWasAskedFor) {
  vantel::testing::TempDir folder("test-clip-");
  const std::string plain = folder.file("plain.mp4");
  const ProcessResult made = makeTestClip(plain);
  ASSERT_EQ(made.status, 0) << made.describe();
  EXPECT_EQ(probe(plain, "v", "stream=codec_name,width,height,pix_fmt,r_frame_rate"),
            "h264\n320\n240\nyuv420p\n25/1\n");
  EXPECT_EQ(probe(plain, "a", "stream=codec_name,sample_rate"), "aac\n44100\n");
  EXPECT_EQ(probe(plain, "v", "stream=nb_frames"), "50\n");
  // x264's own key interval is longer than the clip: one key frame.
  EXPECT_EQ(probe(plain, "v", "frame=pts_time", true), "0.000000\n");

  const std::string asked = folder.file("asked.mp4");
  const ProcessResult madeAsked =
      makeTestClip(asked, {.size = "322x180", .frameRate = 10, .seconds = 3, .keyInterval = 10, .sampleRate = 48000});
  ASSERT_EQ(madeAsked.status, 0) << madeAsked.describe();
  EXPECT_EQ(probe(asked, "v", "stream=width,height,r_frame_rate,nb_frames"), "322\n180\n10/1\n30\n");
  EXPECT_EQ(probe(asked, "a", "stream=sample_rate"), "48000\n");
  EXPECT_EQ(probe(asked, "v", "frame=pts_time", true), "0.000000\n1.000000\n2.000000\n");
}

TEST(TestClip, ABadRequestFailsWithFfmpegsReason) {
  vantel::testing::TempDir folder("test-clip-");
  const ProcessResult made = makeTestClip(folder.file("bad.mp4"), {.size = "0x-1"});
  EXPECT_NE(made.status, 0);
  EXPECT_FALSE(made.err.empty());
}

}  // namespace
