// The time-limited send towards the Python peer as an answering owner, as one
// that never answers and as one that never accepts, and towards a window of
// this process.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "platform/runtime/RuntimeDir.h"
#include "platform/runtime/testing/TempRuntimeDir.h"
#include "platform/window/SendMessageTimeout.h"
#include "platform/window/Window.h"
#include "platform/window/WindowMessages.h"
#include "platform/window/testing/WindowPeer.h"

namespace {

namespace pw = platform::window;
using platform::window::testing::WindowPeer;

// Each send that has to run out waits this limit in full. It is used three times here, twice for
// the mute peer and once for the silent one, so the tests spend about 450 ms on it.
constexpr uint32_t kShortLimitMs = 150;
// Given to sends that should end by an answer or by an early failure, so a busy machine does not
// turn them into timeouts.
constexpr uint32_t kAmpleLimitMs = 30000;

// Counts the entries of /proc/self/task, where Linux keeps one directory per live thread. Names
// starting with a dot are skipped, and the count is 0 when the directory cannot be opened.
size_t threadsOfThisProcess() {
  size_t count = 0;
  if (DIR* tasks = ::opendir("/proc/self/task")) {
    while (const dirent* entry = ::readdir(tasks))
      if (entry->d_name[0] != '.') ++count;
    ::closedir(tasks);
  }
  return count;
}

class SendMessageTimeoutTest : public ::testing::Test {
 protected:
  // As a fixture member it outlives the peers, which are locals of the test bodies.
  platform::runtime::testing::TempRuntimeDir rt_;
};

TEST_F(SendMessageTimeoutTest, AnAnswerInTimeIsReturned) {
  WindowPeer owner("owner", 0x60000001);
  ASSERT_TRUE(owner.ready());
  int64_t result = -1;
  // The length 7 is given because the payload holds a zero byte; built from the literal alone, the
  // string would end after the colon with five bytes.
  ASSERT_TRUE(
      pw::sendCopyDataTimeout(0x60000001, 11414, 0x60000001, std::string("{\"a\":\0}", 7), kAmpleLimitMs, &result));
  EXPECT_EQ(result, 7);  // the peer answers the byte count
  // The peer's line holds message 74 (WM_COPYDATA), the second argument, a 0, the third argument
  // in decimal (0x60000001 is 1610612737) and the payload in hex, with the zero byte kept as 00.
  EXPECT_EQ(owner.readLine(), "send 74 11414 0 1610612737 7b2261223a007d");
}

TEST_F(SendMessageTimeoutTest, AnOwnerThatNeverAnswersCostsTheLimitAndLeavesNothingBehind) {
  WindowPeer mute("mute", 0x60000002);
  WindowPeer owner("owner", 0x60000003);
  ASSERT_TRUE(mute.ready() && owner.ready());
  // Taken once both peers are ready, so threads needed for starting them are already in the
  // baseline.
  const size_t threads = threadsOfThisProcess();
  // The second round shows that a send that ran out does not hinder the next one to the same
  // window.
  for (int round = 0; round < 2; ++round) {
    int64_t result = 5;
    EXPECT_FALSE(pw::sendCopyDataTimeout(0x60000002, 1, 2, "abc", kShortLimitMs, &result)) << round;
    EXPECT_EQ(result, 5);
    EXPECT_EQ(mute.readLine(), "send 74 1 0 2 616263");
    // The sender gave its connection up.
    EXPECT_EQ(mute.readLine(), "closed");
    // A helper thread still waiting for the answer would raise the count here.
    EXPECT_EQ(threadsOfThisProcess(), threads);
  }
  // Other windows are served as before.
  int64_t result = 0;
  EXPECT_TRUE(pw::sendCopyDataTimeout(0x60000003, 0, 0, "xy", kAmpleLimitMs, &result));
  EXPECT_EQ(result, 2);
  EXPECT_EQ(owner.readLine(), "send 74 0 0 0 7879");
}

TEST_F(SendMessageTimeoutTest, WindowsThatCannotBeReachedFail) {
  // A failing send must leave the result alone, so the 9 has to survive every call below.
  int64_t result = 9;
  EXPECT_FALSE(pw::sendCopyDataTimeout(0x60000004, 0, 0, "x", kAmpleLimitMs, &result));  // no socket
  EXPECT_FALSE(pw::sendCopyDataTimeout(0, 0, 0, "x", kAmpleLimitMs, &result));
  EXPECT_FALSE(pw::sendCopyDataTimeout(pw::kDesktopWindow, 0, 0, "x", kAmpleLimitMs, &result));
  EXPECT_EQ(result, 9);
  EXPECT_FALSE(pw::sendCopyDataTimeout(0x60000004, 0, 0, "x", kAmpleLimitMs, nullptr));

  // A socket file whose owner is gone refuses.
  const std::string path = platform::runtime::socketPath("windows", std::to_string(0x60000005));
  // Binding creates the socket file, and closing the descriptor does not remove it. Nothing
  // listens any more, so a connect finds the file and is refused at once.
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The extra byte copies the terminating zero; path and terminator must fit into sun_path.
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  ::close(fd);
  EXPECT_FALSE(pw::sendCopyDataTimeout(0x60000005, 0, 0, "x", kAmpleLimitMs, &result));

  // An owner that never accepts: the frame waits in its backlog until the limit.
  WindowPeer silent("silent", 0x60000006);
  ASSERT_TRUE(silent.ready());
  EXPECT_FALSE(pw::sendCopyDataTimeout(0x60000006, 0, 0, "x", kShortLimitMs, &result));
  EXPECT_EQ(result, 9);
}

TEST_F(SendMessageTimeoutTest, AWindowOfThisProcessGetsItThroughItsProcedure) {
  const pw::WindowId id = pw::createWindow(4, 4, "cls", "");
  // The return value packs both fields into one number: four bytes with tag 3 give 4 * 100 + 3 =
  // 403. Another message would give -1.
  ASSERT_TRUE(pw::setWindowProc(id, [](pw::WindowId, const pw::WindowMessage& m) -> int64_t {
    return m.message == pw::WM_COPYDATA ? static_cast<int64_t>(m.copyData.size() * 100 + m.copyDataTag) : -1;
  }));
  int64_t result = 0;
  EXPECT_TRUE(pw::sendCopyDataTimeout(id, 0, 3, "abcd", kAmpleLimitMs, &result));
  EXPECT_EQ(result, 403);
  pw::destroyWindow(id);
}

}  // namespace
