// The stand-in's frame window takes the host's notices as outside input,
// sent here from another process as the host sends them: a width or height
// whose frame bytes would not fit 64 bits is reported too large and its
// frame outside the mapping, never multiplied into a small size that is then
// read; a frame of a real size that follows is still read.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "platform/runtime/testing/TempRuntimeDir.h"
#include "platform/window/WindowMessages.h"
#include "support/testing/ChildProcess.h"
#include "support/testing/FileBytes.h"
#include "support/testing/TempDir.h"
#include "tools/messenger/testing/StandinCalls.h"

namespace {

namespace pw = platform::window;
using messenger_testing::binPath;
using vantel::testing::ChildProcess;

// The next line about the frame channel, past the session's other lines.
std::string nextFrameLine(ChildProcess& m) {
  for (;;) {
    const std::optional<std::string> line = m.readLine();
    if (!line) return "<none>";
    if (line->rfind("notice ", 0) == 0 || line->rfind("frame ", 0) == 0 || line->rfind("messenger: frame", 0) == 0)
      return *line;
  }
}

TEST(MessengerFrameNotices, SizesBeyondAnyMappingAreRefusedAndARealFrameIsStillRead) {
  platform::runtime::testing::TempRuntimeDir rt;
  vantel::testing::TempDir folder("messenger-frames-");
  ChildProcess m({binPath("messenger_standin"), "--stdin", "--frames=" + folder.path(), "--hlog_path=" + rt.path()},
                 rt.path() + "/stderr.txt");
  const std::optional<std::string> made = m.waitForLine("messenger: frame window ");
  ASSERT_TRUE(made) << m.output();
  const auto window = static_cast<pw::WindowId>(std::stoul(made->substr(made->rfind(' ') + 1)));
  // Sent, not posted: each notice is handled before the next line is read.
  const auto notice = [&](uint64_t code, int64_t value) { pw::SendMessage(window, pw::WM_USER, code, value); };

  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  const struct {
    int64_t width, height;
  } sizes[] = {
      {kMax, 1},
      // 3 x width wraps to 2: a 4-byte row that would seem to fit.
      {6148914691236517206, 1},
      // A 4-byte row times the height wraps to 4.
      {1, 4611686018427387905},
      {kMax, kMax},
  };
  for (const auto& size : sizes) {
    const std::string named = std::to_string(size.width) + "x" + std::to_string(size.height);
    SCOPED_TRACE(named);
    notice(0, size.width);
    notice(1, size.height);
    notice(3, 3);
    notice(4, 0);
    EXPECT_EQ(nextFrameLine(m), "notice 0 " + std::to_string(size.width));
    EXPECT_EQ(nextFrameLine(m), "notice 1 " + std::to_string(size.height));
    EXPECT_EQ(nextFrameLine(m), "notice 3 3");
    EXPECT_EQ(nextFrameLine(m), "messenger: frames of " + named +
                                    " take far more bytes, more than the frame mapping's 13824000: the player host "
                                    "drops them (3 bytes a pixel, rows padded to 4 bytes)");
    EXPECT_EQ(nextFrameLine(m), "notice 4 0");
    EXPECT_EQ(nextFrameLine(m), "frame outside the mapping: offset 0");
  }

  // 2x2: rows of 6 bytes, 8 apart in the mapping.
  notice(0, 2);
  notice(1, 2);
  notice(3, 3);
  notice(4, 16);
  EXPECT_EQ(nextFrameLine(m), "notice 0 2");
  EXPECT_EQ(nextFrameLine(m), "notice 1 2");
  EXPECT_EQ(nextFrameLine(m), "notice 3 3");
  EXPECT_EQ(nextFrameLine(m), "notice 4 16");
  m.closeStdin();
  EXPECT_EQ(m.waitForLine("messenger: frames read "), "messenger: frames read 1");
  const std::optional<int> status = m.wait();
  ASSERT_TRUE(status);
  EXPECT_EQ(*status, 0);
  EXPECT_EQ(vantel::testing::readFileBytes(folder.file("frames.bgr")), std::string(12, '\0'));
  const std::string errors = vantel::testing::readFileBytes(rt.path() + "/stderr.txt");
  EXPECT_EQ(errors.find("runtime error:"), std::string::npos) << errors;
}

}  // namespace
