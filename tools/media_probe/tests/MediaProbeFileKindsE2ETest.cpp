// media_probe on files of other kinds than a regular one, in each of its
// modes. A FIFO whose writer wrote junk and left: the junk is refused with
// the documented status and line, and nothing waits for another writer
// (neither the explanation of the error nor a second open of the source);
// each run is bounded, so that a hang fails the test rather than stalling
// it. A listing into a full device fails and says so.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "support/testing/ChildProcess.h"
#include "support/testing/FileBytes.h"
#include "support/testing/RunProcess.h"
#include "support/testing/TempDir.h"
#include "support/testing/TestClip.h"

namespace {

std::string driverPath() {
  const char* dir = std::getenv("VANTEL_BIN_DIR");
  return std::string(dir != nullptr ? dir : ".") + "/media_probe";
}

const std::vector<std::vector<std::string>> kModes{{}, {"--packets"}, {"--track"}, {"--track", "--packets"}};

std::string named(const std::vector<std::string>& mode) {
  std::string text = "media_probe";
  for (const std::string& word : mode) text += " " + word;
  return text;
}

TEST(MediaProbeFileKinds, JunkFromAFifoWhoseWriterLeftIsRefusedInEveryModeWithoutWaiting) {
  vantel::testing::TempDir folder("media-probe-fifo-");
  const std::string fifo = folder.file("junk.fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (size_t index = 0; index < kModes.size(); ++index) {
    const std::vector<std::string>& mode = kModes[index];
    SCOPED_TRACE(named(mode));
    // Opening the FIFO waits for media_probe's open; the writer ends after its bytes.
    vantel::testing::ChildProcess writer(
        {"/bin/sh", "-c", "printf 'no media at all, only junk: %0512d' 0 > \"$0\"", fifo});
    std::vector<std::string> argv{driverPath()};
    argv.insert(argv.end(), mode.begin(), mode.end());
    argv.push_back(fifo);
    const std::string errors = folder.file("stderr-" + std::to_string(index) + ".txt");
    vantel::testing::ChildProcess probe(argv, errors);
    while (probe.readLine(60000)) {
    }
    const std::optional<int> status = probe.wait(60000);
    ASSERT_TRUE(status) << "media_probe still runs a minute later; its output:\n" << probe.output();
    ASSERT_TRUE(WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 1);
    const std::string said = vantel::testing::readFileBytes(errors);
    EXPECT_NE(said.find("media_probe: cannot open " + fifo + " (error "), std::string::npos) << said;
    EXPECT_TRUE(writer.wait(60000)) << "the writer never delivered its junk";
  }
}

TEST(MediaProbeFileKinds, AListingIntoAFullDeviceFailsInEveryMode) {
  vantel::testing::TempDir folder("media-probe-full-");
  const std::string clip = folder.file("clip.mp4");
  const vantel::testing::ProcessResult made = vantel::testing::makeTestClip(clip);
  ASSERT_EQ(made.status, 0) << made.describe();
  for (const std::vector<std::string>& mode : kModes) {
    SCOPED_TRACE(named(mode));
    std::vector<std::string> argv{"/bin/sh", "-c", "exec \"$0\" \"$@\" > /dev/full", driverPath()};
    argv.insert(argv.end(), mode.begin(), mode.end());
    argv.push_back(clip);
    const vantel::testing::ProcessResult run = vantel::testing::runProcess(argv);
    EXPECT_EQ(run.status, 1) << run.describe();
    EXPECT_NE(run.err.find("media_probe: cannot write the standard output"), std::string::npos) << run.err;
  }
}

}  // namespace
