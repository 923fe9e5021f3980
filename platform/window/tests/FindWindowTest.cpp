// Finding windows of any process by class and title, and bringing one to the
// top, over records that the Python peer writes as a window's owner and over
// records a test writes itself to show what must be passed over.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "platform/runtime/RuntimeDir.h"
#include "platform/runtime/testing/TempRuntimeDir.h"
#include "platform/window/BringWindowToTop.h"
#include "platform/window/FindWindow.h"
#include "platform/window/Window.h"
#include "platform/window/testing/WindowPeer.h"
#include "support/UniqueFd.h"

namespace {

namespace pw = platform::window;
using platform::window::testing::WindowPeer;

constexpr const char* kMain = "VantelMainWndForPC";
constexpr const char* kLogin = "VantelLoginWndForPC";

// The id of a process that ran and was reaped: no process has it now.
pid_t endedProcessId() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  return child;
}

std::string windowsFile(const std::string& name) { return platform::runtime::kindDir("windows") + "/" + name; }

void writeRecordFile(const std::string& name, const std::string& text) { std::ofstream(windowsFile(name)) << text; }

std::string record(const std::string& className, int64_t pid, const std::string& title = "") {
  return "class=" + className + "\ntitle=" + title + "\npid=" + std::to_string(pid) + "\n";
}

// A listening socket where a window's socket would be, as long as it lives.
support::UniqueFd listenAs(pw::WindowId id) {
  const std::string path = windowsFile(std::to_string(id));
  support::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  EXPECT_EQ(::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0) << path;
  EXPECT_EQ(::listen(fd.get(), 4), 0);
  return fd;
}

class FindWindowTest : public ::testing::Test {
 protected:
  platform::runtime::testing::TempRuntimeDir rt_;
};

TEST_F(FindWindowTest, TheClassMatchesExactlyAndTheTitleOnlyWhenGiven) {
  WindowPeer main("owner", 0x51000010, {kMain, "Vantel"});
  WindowPeer login("owner", 0x51000001, {kLogin});
  ASSERT_TRUE(main.ready() && login.ready());
  struct Row {
    std::string className;
    std::optional<std::string> title;
    pw::WindowId found;
  };
  const Row rows[] = {
      {kMain, std::nullopt, 0x51000010},
      {kMain, "Vantel", 0x51000010},
      {kMain, "vantel", 0},
      {kMain, "", 0},
      {"vantelmainwndforpc", std::nullopt, 0},
      {"VantelMainWnd", std::nullopt, 0},
      {"VantelMainWndForPC ", std::nullopt, 0},
      {kLogin, std::nullopt, 0x51000001},
      {kLogin, "", 0x51000001},
      {"", std::nullopt, 0},
  };
  for (const Row& row : rows) {
    const pw::WindowId found =
        row.title ? pw::FindWindow(row.className, std::string_view(*row.title)) : pw::FindWindow(row.className);
    EXPECT_EQ(found, row.found) << "class \"" << row.className << "\" title " << (row.title ? *row.title : "none");
  }
}

TEST_F(FindWindowTest, OfSeveralTheLowestIdWhileItsOwnerLives) {
  // In text order "100000" and "10" come before "9".
  WindowPeer nine("owner", 9, {kMain});
  WindowPeer ten("owner", 10, {kMain});
  WindowPeer large("owner", 100000, {kMain});
  ASSERT_TRUE(nine.ready() && ten.ready() && large.ready());
  EXPECT_EQ(pw::FindWindow(kMain), 9u);
  EXPECT_TRUE(pw::BringWindowToTop(9));
  // Killed, its owner leaves the record and the socket file behind.
  nine.kill();
  EXPECT_EQ(pw::FindWindow(kMain), 10u);
  EXPECT_FALSE(pw::BringWindowToTop(9));
  EXPECT_TRUE(pw::BringWindowToTop(10));
}

TEST_F(FindWindowTest, RecordsThatDoNotStandAreNeverTaken) {
  const pw::WindowId live = 0x70000000;
  WindowPeer owner("owner", live, {kMain});
  ASSERT_TRUE(owner.ready());
  const pid_t self = ::getpid();
  // Each row has a lower id than the live window, so taking it would win.
  std::map<pw::WindowId, std::string> passedOver;
  std::vector<support::UniqueFd> sockets;
  auto standing = [&](pw::WindowId id, const std::string& text, const std::string& why) {
    sockets.push_back(listenAs(id));
    writeRecordFile(std::to_string(id) + ".info", text);
    passedOver[id] = why;
  };
  standing(101, record(kMain, endedProcessId()), "owner ended");
  standing(102, "class=" + std::string(kMain) + "\ntitle=\n", "no pid line");
  standing(103, "class=" + std::string(kMain) + "\ntitle=\npid=" + std::to_string(self), "pid line not ended");
  standing(104, "class=" + std::string(kMain) + "\ntitle=\npid=abc\n", "pid not a number");
  standing(105, "class=" + std::string(kMain) + "\ntitle=\npid=-5\n", "negative pid");
  standing(106, "title=\npid=" + std::to_string(self) + "\n", "no class line");
  standing(107, "class=" + std::string(kMain) + "\npid=" + std::to_string(self) + "\n", "no title line");
  standing(108, "", "empty record");
  standing(109, "class=" + std::string(kMain) + "\ntitle=\npid=0\n", "pid 0");
  writeRecordFile("110.info", record(kMain, self));
  passedOver[110] = "no socket";
  writeRecordFile("111.info", record(kMain, self));
  writeRecordFile("111", "not a socket");
  passedOver[111] = "a plain file where the socket belongs";
  std::filesystem::create_directory(windowsFile("112.info"));
  sockets.push_back(listenAs(112));
  passedOver[112] = "a folder named like a record";
  // Names that are no window id, beside sockets of those names.
  for (const char* name : {"0042", "0", "4294967296", "-3", "x", "+5"}) {
    writeRecordFile(std::string(name) + ".info", record(kMain, self));
    std::ofstream(windowsFile(name)) << "";
  }
  writeRecordFile("113.info.tmp", record(kMain, self));
  sockets.push_back(listenAs(113));
  passedOver[113] = "a record under another name";

  const pw::WindowId found = pw::FindWindow(kMain);
  EXPECT_EQ(found, live) << "took " << found << ": " << passedOver[found];
  for (const auto& [id, why] : passedOver) EXPECT_FALSE(pw::BringWindowToTop(id)) << id << ": " << why;
  // With a whole record the socket-only window stands.
  writeRecordFile("113.info", record(kMain, self));
  EXPECT_EQ(pw::FindWindow(kMain), 113u);
}

TEST_F(FindWindowTest, WindowsOfThisProcessAreFoundUntilDestroyed) {
  const pw::WindowId id = pw::createWindow(4, 4, "OwnClass", "own title");
  EXPECT_EQ(pw::FindWindow("OwnClass"), id);
  EXPECT_EQ(pw::FindWindow("OwnClass", std::string_view("own title")), id);
  EXPECT_EQ(pw::FindWindow("OwnClass", std::string_view("own")), 0u);
  EXPECT_TRUE(pw::BringWindowToTop(id));
  ASSERT_TRUE(pw::destroyWindow(id));
  EXPECT_EQ(pw::FindWindow("OwnClass"), 0u);
  EXPECT_FALSE(pw::BringWindowToTop(id));
  EXPECT_FALSE(pw::BringWindowToTop(0));
  EXPECT_FALSE(pw::BringWindowToTop(pw::kDesktopWindow));
}

TEST_F(FindWindowTest, AnUnusableRuntimeFolderFindsNothing) {
  WindowPeer owner("owner", 77, {kMain});
  ASSERT_TRUE(owner.ready());
  ASSERT_EQ(pw::FindWindow(kMain), 77u);
  // Open to others, the folder is refused as a whole.
  ASSERT_EQ(::chmod(rt_.path().c_str(), 0755), 0);
  EXPECT_EQ(pw::FindWindow(kMain), 0u);
  EXPECT_FALSE(pw::BringWindowToTop(77));
  ::chmod(rt_.path().c_str(), 0700);
}

}  // namespace
