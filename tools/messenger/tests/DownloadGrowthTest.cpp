// The download the stand-in pretends to make for the player host's loader
// source, polled here as the host polls it: each poll appends the next
// 64 KiB and answers the size the target holds; a target that cannot be
// written stops the download there and says so, and a target that is the
// source itself is refused before it is emptied.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cereal/archives/binary.hpp>
#include <cereal/types/string.hpp>
#include <fstream>
#include <random>
#include <string>

#include "platform/runtime/testing/TempRuntimeDir.h"
#include "support/testing/ChildProcess.h"
#include "support/testing/FileBytes.h"
#include "support/testing/RunProcess.h"
#include "support/testing/TempDir.h"
#include "tools/messenger/testing/StandinCalls.h"

namespace {

using messenger_testing::archived;
using messenger_testing::binPath;
using messenger_testing::callMessenger;
using vantel::testing::ChildProcess;

// One "ipc_PollingData" to the stand-in, as the host makes it: the reply
// record's bytes, or "status N".
std::string poll(const std::string& endpoint) {
  return callMessenger(endpoint,
                       archived(std::string("ipc_PollingData"), std::u16string(u"m"), int64_t{0}, int32_t{4096}));
}

std::string answered(int32_t bytes) { return archived(int16_t{0}, std::string(), bytes); }

class DownloadGrowthTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::mt19937 random(5);
    std::string bytes(100000, '\0');
    for (char& byte : bytes) byte = char(random() & 0xFF);
    std::ofstream(m_source, std::ios::binary) << bytes;
  }

  platform::runtime::testing::TempRuntimeDir m_rt;
  vantel::testing::TempDir m_folder{"download-growth-"};
  const std::string m_source = m_folder.file("clip.mp4");
};

TEST_F(DownloadGrowthTest, EachPollAppendsTheNextStepAndAFullTargetStopsTheDownloadThere) {
  const std::string target = m_folder.file("download.mp4");
  for (const std::string& into : {target, std::string("/dev/full")}) {
    SCOPED_TRACE(into);
    ChildProcess m({binPath("messenger_standin"), "--stdin", "--hlog_path=" + m_rt.path(), "--grow_from=" + m_source,
                    "--grow_into=" + into},
                   m_rt.path() + "/stderr.txt");
    ASSERT_TRUE(m.waitForLine("onConnect ")) << m.output();
    const std::string endpoint = "vantel_" + std::to_string(m.pid());
    if (into == target) {
      EXPECT_EQ(poll(endpoint), answered(65536));
      EXPECT_EQ(poll(endpoint), answered(100000));
      EXPECT_EQ(vantel::testing::readFileBytes(target), vantel::testing::readFileBytes(m_source));
    } else {
      EXPECT_EQ(poll(endpoint), answered(0));
      EXPECT_EQ(m.waitForLine("messenger: cannot write "),
                "messenger: cannot write /dev/full; the download stays at 0 bytes");
      EXPECT_EQ(poll(endpoint), answered(0));
    }
    m.closeStdin();
    EXPECT_TRUE(m.waitForLine("child exited ")) << m.output();
    ASSERT_TRUE(m.wait());
  }
}

TEST_F(DownloadGrowthTest, ATargetThatIsTheSourceIsRefusedAndTheSourceKept) {
  const std::string before = vantel::testing::readFileBytes(m_source);
  const vantel::testing::ProcessResult run =
      vantel::testing::runProcess({binPath("messenger_standin"), "--hlog_path=" + m_rt.path(),
                                   "--grow_from=" + m_source, "--grow_into=" + m_folder.path() + "/./clip.mp4"});
  EXPECT_EQ(run.status, 1) << run.describe();
  EXPECT_NE(run.out.find("messenger: cannot grow " + m_folder.path() + "/./clip.mp4 from itself"), std::string::npos)
      << run.out;
  EXPECT_EQ(vantel::testing::readFileBytes(m_source), before);
}

}  // namespace
