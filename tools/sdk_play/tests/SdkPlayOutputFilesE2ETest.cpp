// The files sdk_play writes for its user, through the real adapter and core:
// a frame file is left as it was by a run that fails (a clip that cannot be
// played, a write that fails part way) and replaced by one that ends well;
// every write that fails is named with the reason and fails the run; a
// snapshot that cannot be made says why. A FIFO given as the clip, whose
// writer wrote junk and left, is refused without waiting for another writer.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "support/testing/ChildProcess.h"
#include "support/testing/FileBytes.h"
#include "support/testing/RunProcess.h"
#include "support/testing/TempDir.h"
#include "support/testing/TestClip.h"
#include "tools/sdk_play/testing/SdkPlayRun.h"

namespace {

using vantel::testing::ProcessResult;

constexpr const char* kOldFrames = "the frames of an earlier run\n";

class SdkPlayOutputFilesE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    const ProcessResult made = vantel::testing::makeTestClip(m_clip);
    ASSERT_EQ(made.status, 0) << made.describe();
  }

  // A frame file that an earlier run left.
  std::string oldFrames(const std::string& name) const {
    const std::string path = m_folder.file(name);
    std::ofstream(path, std::ios::binary) << kOldFrames;
    return path;
  }

  // The names in the folder beside the clip and the given files: a dropped
  // temporary must not stay behind.
  std::vector<std::string> strayFiles(const std::vector<std::string>& expected) const {
    std::vector<std::string> stray;
    for (const auto& entry : std::filesystem::directory_iterator(m_folder.path())) {
      const std::string name = entry.path().filename().string();
      bool known = name == "clip.mp4";
      for (const std::string& file : expected) known = known || entry.path().string() == file;
      if (!known) stray.push_back(name);
    }
    return stray;
  }

  vantel::testing::TempDir m_folder{"sdk-play-output-"};
  const std::string m_clip = m_folder.file("clip.mp4");
};

TEST_F(SdkPlayOutputFilesE2E, AClipThatCannotBePlayedLeavesTheFrameFileAsItWas) {
  const std::string noise = m_folder.file("noise.mp4");
  {
    std::mt19937 random(11);
    std::string bytes(20000, '\0');
    for (char& byte : bytes) byte = char(random() & 0xFF);
    std::ofstream(noise, std::ios::binary) << bytes;
  }
  const std::string frames = oldFrames("frames.bgr");
  for (const std::string& media : {m_folder.file("missing.mp4"), m_folder.path(), noise}) {
    SCOPED_TRACE(media);
    const ProcessResult run = sdk_play_test::runSdkPlay({"--frames=" + frames, media});
    EXPECT_EQ(run.status, 1) << run.describe();
    EXPECT_NE(run.err.find("sdk_play: cannot play " + media), std::string::npos) << run.err;
    EXPECT_EQ(vantel::testing::readFileBytes(frames), kOldFrames);
    EXPECT_EQ(sdk_play_test::sanitizerReport(run.err), "");
  }
  EXPECT_EQ(strayFiles({frames, noise}), std::vector<std::string>{});
}

// A file size limit (SIGXFSZ ignored, so that a write fails with EFBIG as
// on a full disk) stops the run part way: at the player window's surface,
// which is shared memory, or at the second frame. The old frames stay, the
// run fails and says why. A run that ends well then replaces them, keeping
// the file's mode.
TEST_F(SdkPlayOutputFilesE2E, AWriteThatFailsPartWayLeavesTheOldFramesAndAGoodRunReplacesThem) {
  const std::string frames = oldFrames("frames.bgr");
  ASSERT_EQ(::chmod(frames.c_str(), 0640), 0);
  const struct {
    const char* kibibytes;
    std::string said;
  } limits[] = {
      // Below the 320x240 window's 300 KiB surface.
      {"100", "sdk_play: cannot make the player's window: "},
      // The first 320x240 frame (225 KiB) fits, the second does not.
      {"400", "sdk_play: cannot write " + frames + ": File too large"},
  };
  for (const auto& limit : limits) {
    SCOPED_TRACE(std::string("ulimit -f ") + limit.kibibytes);
    const ProcessResult limited = vantel::testing::runProcess(
        {"/bin/bash", "-c", std::string("trap '' XFSZ; ulimit -f ") + limit.kibibytes + "; exec \"$0\" \"$@\"",
         sdk_play_test::sdkPlayPath(), "--av_sync=off", "--frames=" + frames, m_clip});
    EXPECT_EQ(limited.status, 1) << limited.describe();
    EXPECT_NE(limited.err.find(limit.said), std::string::npos) << limited.err;
    EXPECT_EQ(sdk_play_test::sanitizerReport(limited.err), "");
    EXPECT_EQ(vantel::testing::readFileBytes(frames), kOldFrames);
    EXPECT_EQ(strayFiles({frames}), std::vector<std::string>{});
  }

  const ProcessResult run = sdk_play_test::runSdkPlay({"--av_sync=off", "--frames=" + frames, m_clip});
  ASSERT_EQ(run.status, 0) << run.describe();
  const size_t frameLines = sdk_play_test::framePtsOfPlayer(run.out, 0).size();
  ASSERT_GT(frameLines, 0u);
  EXPECT_EQ(vantel::testing::readFileBytes(frames).size(), frameLines * 320 * 240 * 3);
  struct stat status {};
  ASSERT_EQ(::stat(frames.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0640u);
  EXPECT_EQ(strayFiles({frames}), std::vector<std::string>{});
}

// Each output that cannot be written, and a snapshot whose time no frame
// reaches, fails the run with a line that says why; "capture ok" only for a
// picture that was written.
TEST_F(SdkPlayOutputFilesE2E, AnOutputThatCannotBeWrittenOrASnapshotNotTakenFailsTheRunWithTheReason) {
  const std::string never = m_folder.file("never.bgra");
  const std::string full = "sdk_play: cannot write /dev/full: No space left on device\n";
  const struct {
    std::vector<std::string> arguments;
    std::string said;
  } rows[] = {
      {{"--frames=/dev/full"}, full},
      {{"--log=/dev/full"}, full},
      {{"--capture-at=500", "--capture-out=/dev/full"}, full},
      {{"--capture-at=5000", "--capture-out=" + never}, "sdk_play: no snapshot: no frame at or past 5000 ms came"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.arguments.front());
    std::vector<std::string> arguments = row.arguments;
    arguments.push_back("--av_sync=off");
    arguments.push_back(m_clip);
    const ProcessResult run = sdk_play_test::runSdkPlay(arguments);
    EXPECT_EQ(run.status, 1) << run.describe();
    EXPECT_NE(run.err.find(row.said), std::string::npos) << run.err;
    EXPECT_EQ(run.out.find("capture ok"), std::string::npos) << run.out;
    EXPECT_EQ(sdk_play_test::sanitizerReport(run.err), "");
  }
  EXPECT_FALSE(std::filesystem::exists(never));
}

// An output named by MEDIA's own path, or a log that cannot be opened, is a
// bad argument: refused before anything plays, the clip left whole.
TEST_F(SdkPlayOutputFilesE2E, AnOutputThatIsTheClipOrALogThatCannotBeOpenedIsRefusedBeforePlaying) {
  const std::string clipBytes = vantel::testing::readFileBytes(m_clip);
  const std::string missingLog = m_folder.file("missing/sdk.log");
  const struct {
    std::vector<std::string> arguments;
    std::string said;
  } rows[] = {
      {{"--frames=" + m_clip}, "sdk_play: --frames=" + m_clip + ": it is MEDIA itself"},
      // Another spelling of the same file.
      {{"--frames=" + m_folder.path() + "/./clip.mp4"}, "it is MEDIA itself"},
      {{"--capture-at=300", "--capture-out=" + m_clip}, "sdk_play: --capture-out=" + m_clip + ": it is MEDIA itself"},
      {{"--log=" + m_clip}, "sdk_play: --log=" + m_clip + ": it is MEDIA itself"},
      {{"--log=" + missingLog},
       "sdk_play: --log=" + missingLog + ": cannot write " + missingLog + ": No such file or directory"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.arguments.back());
    std::vector<std::string> argv{sdk_play_test::sdkPlayPath()};
    argv.insert(argv.end(), row.arguments.begin(), row.arguments.end());
    argv.push_back(m_clip);
    const ProcessResult run = vantel::testing::runProcess(argv);
    EXPECT_EQ(run.status, 2) << run.describe();
    EXPECT_NE(run.err.find(row.said), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(sdk_play_test::sanitizerReport(run.err), "");
    EXPECT_EQ(vantel::testing::readFileBytes(m_clip), clipBytes);
  }
}

// The writer has gone once the junk is read: explaining the error must not
// open the FIFO in a way that waits for another one. The run is bounded, so
// that a hang fails the test rather than stalling it.
TEST_F(SdkPlayOutputFilesE2E, AFifoWhoseWriterWroteJunkAndLeftIsRefusedWithoutWaiting) {
  const std::string fifo = m_folder.file("junk.fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Opening the FIFO waits for sdk_play's open; the writer ends after its bytes.
  vantel::testing::ChildProcess writer({"/bin/sh", "-c", "printf 'no media at all, only junk' > \"$0\"", fifo});
  const std::string errors = m_folder.file("stderr.txt");
  vantel::testing::ChildProcess run({sdk_play_test::sdkPlayPath(), fifo}, errors);
  while (run.readLine(60000)) {
  }
  const std::optional<int> status = run.wait(60000);
  ASSERT_TRUE(status) << "sdk_play still runs a minute later; its output:\n" << run.output();
  ASSERT_TRUE(WIFEXITED(*status));
  EXPECT_EQ(WEXITSTATUS(*status), 1);
  const std::string said = vantel::testing::readFileBytes(errors);
  EXPECT_NE(said.find("sdk_play: cannot play " + fifo + " (error "), std::string::npos) << said;
  EXPECT_EQ(sdk_play_test::sanitizerReport(said), "");
  EXPECT_TRUE(writer.wait(60000)) << "the writer never delivered its junk";
}

}  // namespace
