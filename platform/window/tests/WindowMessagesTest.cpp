// Window messages between processes, checked against the Python peer that
// speaks the frame layout on its own, and inside one process.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <atomic>
#include <cstring>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/runtime/RuntimeDir.h"
#include "platform/runtime/testing/TempRuntimeDir.h"
#include "platform/window/Window.h"
#include "platform/window/WindowMessages.h"
#include "platform/window/testing/WindowPeer.h"

namespace pw = platform::window;
using platform::window::testing::WindowPeer;

namespace {

std::mutex g_logMutex;
std::vector<std::string> g_log;

void recordLog(const char* line) {
  std::lock_guard lock(g_logMutex);
  g_log.emplace_back(line);
}

bool logHas(const std::string& part) {
  std::lock_guard lock(g_logMutex);
  for (const std::string& line : g_log)
    if (line.find(part) != std::string::npos) return true;
  return false;
}

// What a window procedure saw, one line per message as the peer prints them.
class Recorder {
 public:
  pw::WindowProc proc() {
    return [this](pw::WindowId, const pw::WindowMessage& m) -> int64_t {
      std::string line = std::to_string(m.message) + " " + std::to_string(m.wParam) + " " + std::to_string(m.lParam);
      if (m.message == pw::WM_COPYDATA) line += " " + std::to_string(m.copyDataTag) + " " + m.copyData;
      std::lock_guard lock(mutex_);
      lines_.push_back(line);
      return static_cast<int64_t>(m.wParam) * 10;
    };
  }
  std::vector<std::string> lines() {
    std::lock_guard lock(mutex_);
    return lines_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

class WindowMessagesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pw::setMessageLogSink(recordLog);
    std::lock_guard lock(g_logMutex);
    g_log.clear();
  }
  void TearDown() override { pw::setMessageLogSink(nullptr); }

  // Ids of no window of this process, one per test (the sender keeps its
  // connection per id for the whole process).
  static pw::WindowId peerId() {
    static std::atomic<pw::WindowId> next{0x40000000};
    return next++;
  }

  platform::runtime::testing::TempRuntimeDir rt_;
};

TEST_F(WindowMessagesTest, PostsReachAnotherProcessInOrderAndASendWaitsForItsAnswer) {
  const pw::WindowId id = peerId();
  WindowPeer owner("owner", id);
  ASSERT_TRUE(owner.ready());
  constexpr int kPosts = 2000;
  for (int i = 0; i < kPosts; ++i) ASSERT_TRUE(pw::PostMessage(id, pw::WM_USER, i, -i)) << i;
  // Queued behind the posts on the same connection, so it returns after all
  // of them were handled.
  EXPECT_EQ(pw::SendMessage(id, pw::WM_USER + 1, 5, 7), 12);
  for (int i = 0; i < kPosts; ++i)
    ASSERT_EQ(owner.readLine(), "post 1024 " + std::to_string(i) + " " + std::to_string(-i));
  EXPECT_EQ(owner.readLine(), "send 1025 5 7");
  // lParam is signed 64-bit, wParam unsigned 64-bit on the wire.
  EXPECT_EQ(pw::SendMessage(id, pw::WM_USER, UINT64_MAX, -2), -3);
  EXPECT_EQ(owner.readLine(), "send 1024 18446744073709551615 -2");
  int64_t result = 0;
  const std::string bytes("a\0b\xff", 4);
  ASSERT_TRUE(pw::sendCopyData(id, 77, 0x1122334455667788, bytes, &result));
  EXPECT_EQ(result, 4);
  EXPECT_EQ(owner.readLine(), "send 74 77 0 1234605616436508552 610062ff");
  ASSERT_TRUE(pw::sendCopyData(id, 0, 9, "", &result));
  EXPECT_EQ(result, 0);
  EXPECT_EQ(owner.readLine(), "send 74 0 0 9 -");
  EXPECT_FALSE(pw::PostMessage(id, pw::WM_COPYDATA, 0, 0)) << "WM_COPYDATA is sent, never posted";
}

TEST_F(WindowMessagesTest, AnotherProcessReachesTheWindowProcedure) {
  Recorder recorder;
  const pw::WindowId id = pw::createWindow(8, 8, "cls", "messages");
  ASSERT_TRUE(pw::setWindowProc(id, recorder.proc()));
  WindowPeer sender("sender", id);
  ASSERT_TRUE(sender.ready());
  EXPECT_EQ(sender.Do("post 1024 1 -1"), "ok");
  EXPECT_EQ(sender.Do("post 1030 2 2147483648"), "ok");
  EXPECT_EQ(sender.Do("send 1024 3 0"), "answer 30");
  EXPECT_EQ(sender.Do("copy 4 99 68690a"), "answer 40");
  EXPECT_EQ(recorder.lines(),
            (std::vector<std::string>{"1024 1 -1", "1030 2 2147483648", "1024 3 0", "74 4 0 99 hi\n"}));
  EXPECT_TRUE(pw::destroyWindow(id));
  EXPECT_EQ(sender.Do("send 1024 5 0"), "answer none") << "the owner closed the connection with its window";
}

// Frames the owner cannot parse close their connection; the window goes on
// serving every other one.
TEST_F(WindowMessagesTest, AnUnreadableFrameClosesOnlyItsConnection) {
  Recorder recorder;
  const pw::WindowId id = pw::createWindow(8, 8);
  ASSERT_TRUE(pw::setWindowProc(id, recorder.proc()));
  const struct {
    const char* what;
    const char* hex;
  } kBad[] = {
      {"kind 2",
       "18000000"
       "02000000"
       "00040000"
       "0000000000000000"
       "0000000000000000"},
      {"rest shorter than the fixed fields",
       "10000000"
       "00000000"
       "00040000"
       "0000000000000000"},
      {"bytes after a plain message",
       "19000000"
       "00000000"
       "00040000"
       "0000000000000000"
       "0000000000000000"
       "00"},
      {"copy-data count beyond the frame",
       "26000000"
       "01000000"
       "4a000000"
       "0000000000000000"
       "0000000000000000"
       "0000000000000000"
       "05000000"
       "6869"},
      {"rest over 64 MiB",
       "01000004"
       "00000000"
       "00040000"},
  };
  for (const auto& bad : kBad) {
    WindowPeer sender("sender", id);
    ASSERT_TRUE(sender.ready()) << bad.what;
    EXPECT_EQ(sender.Do(std::string("raw ") + bad.hex), "ok") << bad.what;
    EXPECT_EQ(sender.Do("send 1024 1 0"), "answer none") << bad.what;
  }
  EXPECT_TRUE(logHas("unreadable message frame"));
  EXPECT_TRUE(recorder.lines().empty());
  WindowPeer good("sender", id);
  ASSERT_TRUE(good.ready());
  EXPECT_EQ(good.Do("send 1024 2 0"), "answer 20");
  EXPECT_TRUE(pw::destroyWindow(id));
}

TEST_F(WindowMessagesTest, AWindowThatIsNotThereFailsThePost) {
  const pw::WindowId missing = peerId();
  EXPECT_FALSE(pw::PostMessage(missing, pw::WM_USER, 0, 0));
  EXPECT_EQ(pw::SendMessage(missing, pw::WM_USER, 1, 1), 0);
  int64_t result = 5;
  EXPECT_FALSE(pw::sendCopyData(missing, 0, 0, "x", &result));
  EXPECT_EQ(result, 5);
  EXPECT_FALSE(pw::PostMessage(0, pw::WM_USER, 0, 0));
  EXPECT_FALSE(pw::PostMessage(pw::kDesktopWindow, pw::WM_USER, 0, 0));

  // A socket file nobody listens on (its owner died) refuses.
  const pw::WindowId stale = peerId();
  {
    const std::string path = platform::runtime::socketPath("windows", std::to_string(stale));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
  }
  EXPECT_FALSE(pw::PostMessage(stale, pw::WM_USER, 0, 0));
}

TEST_F(WindowMessagesTest, AnOwnerThatDiesEndsTheConnectionAndLaterPostsFail) {
  const pw::WindowId id = peerId();
  WindowPeer owner("owner", id);
  ASSERT_TRUE(owner.ready());
  ASSERT_TRUE(pw::PostMessage(id, pw::WM_USER, 1, 0));
  EXPECT_EQ(owner.readLine(), "post 1024 1 0");
  owner.kill();
  // The writer learns of the loss on its next write; a send waiting for an
  // answer returns 0 instead of hanging, and from then on the window is gone.
  EXPECT_EQ(pw::SendMessage(id, pw::WM_USER, 2, 0), 0);
  EXPECT_FALSE(pw::PostMessage(id, pw::WM_USER, 3, 0));
}

TEST_F(WindowMessagesTest, AFullQueueDropsAndLogsWithoutBlockingThePoster) {
  const pw::WindowId id = peerId();
  WindowPeer owner("silent", id);  // accepts nothing: the socket fills, then the queue
  ASSERT_TRUE(owner.ready());
  int accepted = 0;
  bool refused = false;
  for (int i = 0; i < 1'000'000 && !refused; ++i) {
    if (pw::PostMessage(id, pw::WM_USER, i, 0))
      ++accepted;
    else
      refused = true;
  }
  EXPECT_TRUE(refused);
  EXPECT_GE(accepted, static_cast<int>(pw::kMessageQueueCapacity));
  EXPECT_TRUE(logHas("queue full"));
  owner.kill();  // the writer blocked on the full socket ends with the connection
}

TEST_F(WindowMessagesTest, InsideOneProcessMessagesWaitForTheProcedureAndKeepTheirOrder) {
  Recorder recorder;
  const pw::WindowId id = pw::createWindow(8, 8);
  EXPECT_EQ(pw::SendMessage(id, pw::WM_USER, 1, 0), 0) << "no procedure yet";
  for (int i = 0; i < 100; ++i) ASSERT_TRUE(pw::PostMessage(id, pw::WM_USER, i, 0));
  ASSERT_TRUE(pw::setWindowProc(id, recorder.proc()));
  // Another thread's send waits behind the posts.
  int64_t answer = 0;
  std::thread([&] { answer = pw::SendMessage(id, pw::WM_USER + 2, 7, 0); }).join();
  EXPECT_EQ(answer, 70);
  const std::vector<std::string> lines = recorder.lines();
  ASSERT_EQ(lines.size(), 101u);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(lines[i], "1024 " + std::to_string(i) + " 0");
  EXPECT_EQ(lines[100], "1026 7 0");
  EXPECT_FALSE(pw::setWindowProc(peerId(), recorder.proc()));
  EXPECT_TRUE(pw::destroyWindow(id));
  EXPECT_FALSE(pw::PostMessage(id, pw::WM_USER, 0, 0));
}

TEST_F(WindowMessagesTest, AProcedureMaySendToItsOwnWindowAndDestroyIt) {
  const pw::WindowId id = pw::createWindow(8, 8);
  std::promise<bool> destroyed;
  ASSERT_TRUE(pw::setWindowProc(id, [&](pw::WindowId self, const pw::WindowMessage& m) -> int64_t {
    if (m.message == pw::WM_USER) return pw::SendMessage(self, pw::WM_USER + 1, m.wParam, 0) + 1;
    if (m.message == pw::WM_USER + 2) destroyed.set_value(pw::destroyWindow(self));
    return static_cast<int64_t>(m.wParam);
  }));
  EXPECT_EQ(pw::SendMessage(id, pw::WM_USER, 41, 0), 42) << "a send to itself runs the procedure directly";
  // Posted, so the window's own thread lets the window go: it must not wait for itself.
  ASSERT_TRUE(pw::PostMessage(id, pw::WM_USER + 2, 0, 0));
  EXPECT_TRUE(destroyed.get_future().get());
  EXPECT_FALSE(pw::IsWindow(id));
}

TEST_F(WindowMessagesTest, WindowIdsReadTheSameSignedAndUnsigned) {
  std::vector<pw::WindowId> ids;
  for (int i = 0; i < 64; ++i) ids.push_back(pw::createWindow(1, 1));
  for (pw::WindowId id : ids) {
    EXPECT_LT(id, 0x80000000u);
    EXPECT_TRUE(pw::destroyWindow(id));
  }
}

}  // namespace
