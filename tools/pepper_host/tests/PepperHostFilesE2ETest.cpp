// The files and standard streams the host writes and reads, where they fail:
// a picture that cannot be written whole must not cost the file it would
// replace, and a host that cannot read its commands or write its answers
// says so and ends with its documented status rather than 0.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/testing/FileBytes.h"
#include "support/testing/RunProcess.h"
#include "support/testing/TempDir.h"

namespace {

using vantel::testing::ProcessResult;
using vantel::testing::runProcess;

TEST(PepperHostFilesTest, APictureThatCannotBeWrittenWholeLeavesTheFileItWouldReplace) {
  const vantel::testing::TempDir dir;
  std::filesystem::create_directory(dir.file("plugin"));
  std::filesystem::create_symlink(LIVEPLAYER_PRODUCT_PATH, dir.file("plugin/libcorvane_liveplayer.so"));
  std::filesystem::create_symlink(FAKE_LIVE_SDK_PATH, dir.file("plugin/libpelora.so"));
  const std::string frameFile = dir.file("frame.yuv");
  const ProcessResult frame = runProcess({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=s=64x48",
                                          "-frames", "1", "-pix_fmt", "yuv420p", "-f", "rawvideo", frameFile});
  ASSERT_EQ(frame.status, 0) << frame.describe();
  // A player element shows the frame, and its picture (some 2.5 KB) goes
  // over a file of the user's.
  const std::string picture = dir.file("picture.png");
  const std::string initPlayer = R"({"command":"initPlayer","config":"{\"playUrl\":\"http://h/a.flv\",\"mode\":1}"})";
  std::string commands;
  for (const std::string& line : {
           R"({"cmd":"load","path":")" + dir.file("plugin/libcorvane_liveplayer.so") + "\"}",
           std::string(R"({"cmd":"create","instance":1,"attrs":[["embed-type","liveplayer"]]})"),
           std::string(R"({"cmd":"view","instance":1,"width":64,"height":48})"),
           std::string(R"({"cmd":"run"})"),
           R"({"cmd":"message","instance":1,"value":)" + initPlayer + "}",
           R"({"cmd":"sdk","control":{"op":"raise","frames":{"file":")" + frameFile + R"(","width":64,"height":48}}})",
           std::string(R"({"cmd":"sdk","control":{"op":"join"}})"),
           std::string(R"({"cmd":"run"})"),
           R"({"cmd":"png","instance":1,"path":")" + picture + "\"}",
       }) {
    commands += line + "\n";
  }
  const std::vector<std::string> env = {"XDG_DATA_HOME=" + dir.path(), "FAKE_LIVE_SDK_LOG=" + dir.file("fake.jsonl"),
                                        "VANTEL_DEBUG_LOG=" + dir.file("debug.txt")};
  const std::string precious(500, 'p');
  std::ofstream(picture, std::ios::binary) << precious;
  // At most 1 KiB a file: the picture's write fails half-way.
  const ProcessResult limited = runProcess(
      {"/bin/bash", "-c", "trap '' XFSZ; ulimit -f 1; exec \"$0\"", PEPPER_HOST_PATH}, {.input = commands, .env = env});
  EXPECT_EQ(limited.status, 0) << limited.describe();
  EXPECT_NE(limited.out.find(R"({"event":"error","message":"cannot write )" + picture + ": File too large\"}"),
            std::string::npos)
      << limited.out;
  EXPECT_EQ(vantel::testing::readFileBytes(picture), precious);
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    EXPECT_EQ(entry.path().string().find(".tmp-"), std::string::npos) << entry.path() << " left behind";
  }

  // Without the limit the picture takes the file's place.
  const ProcessResult written = runProcess({PEPPER_HOST_PATH}, {.input = commands, .env = env});
  EXPECT_NE(written.out.find(R"({"event":"png","height":48,"swaps":)"), std::string::npos) << written.describe();
  EXPECT_EQ(vantel::testing::readFileBytes(picture).substr(1, 3), "PNG");
}

TEST(PepperHostFilesTest, StandardStreamsThatFailEndTheHostWithTheirStatus) {
  const vantel::testing::TempDir dir;
  const ProcessResult folder = runProcess({"/bin/sh", "-c", "exec \"$0\" < \"$1\"", PEPPER_HOST_PATH, dir.path()});
  EXPECT_EQ(folder.status, 2) << folder.describe();
  EXPECT_EQ(folder.err, "pepper_host: cannot read the commands: Is a directory\n");

  const ProcessResult full =
      runProcess({"/bin/sh", "-c", "exec \"$0\" > /dev/full", PEPPER_HOST_PATH}, {.input = "{\"cmd\":\"tick\"}\n"});
  EXPECT_EQ(full.status, 3) << full.describe();
  EXPECT_EQ(full.err, "pepper_host: cannot write the answers: No space left on device\n");
}

}  // namespace
