// The process manager against a child program that is the Python fake child
// (testing/rk_fake_child.py, written from the wire's description alone): the
// manager starts it with the child's command line, serves it the manager pipe
// and makes a remote player whose stub it is. What the host sent is read back
// as the child decoded it, byte for byte.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "media/common/RkLog.h"
#include "media/multiprocess/IRkProcessManagerListener.h"
#include "media/multiprocess/RkPlayerProxy.h"
#include "media/multiprocess/RkProcessManager.h"
#include "media/multiprocess/testing/PipePeer.h"
#include "media/multiprocess/testing/SevenSectionInitConfig.h"
#include "platform/runtime/testing/TempRuntimeDir.h"
#include "support/TextConv.h"
#include "support/UniqueFd.h"
#include "support/testing/ManualClock.h"
#include "support/testing/TempDir.h"

namespace {

using rkmultiprocess::testing::PipePeer;
using rkmultiprocess::testing::pythonHelperDir;

// A guard against a hang, never a pacing: every wait below ends on an event.
constexpr auto kGuard = std::chrono::seconds(60);

// The host's log: every line with its level; waits for a line.
class LogSink : public IRkLogCallback {
 public:
  void DoLogW(RkPlayerLogLevel level, const char16_t* line) override {
    {
      std::lock_guard lock(mutex_);
      lines_.emplace_back(level, support::utf16ToUtf8(line));
    }
    changed_.notify_all();
  }
  // The level of the first line holding `text`, waiting for it; -1 if none came.
  int WaitFor(const std::string& text) {
    std::unique_lock lock(mutex_);
    int level = -1;
    changed_.wait_for(lock, kGuard, [&] { return (level = Find(text)) >= 0; });
    return level;
  }
  int Count(const std::string& text) {
    std::lock_guard lock(mutex_);
    int count = 0;
    for (const auto& [level, line] : lines_) count += line.find(text) != std::string::npos;
    return count;
  }
  void Clear() {
    std::lock_guard lock(mutex_);
    lines_.clear();
  }
  std::string Line(const std::string& text) {
    std::lock_guard lock(mutex_);
    for (const auto& [level, line] : lines_) {
      if (line.find(text) != std::string::npos) return line;
    }
    return "";
  }

 private:
  int Find(const std::string& text) {
    for (const auto& [level, line] : lines_) {
      if (line.find(text) != std::string::npos) return level;
    }
    return -1;
  }
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::pair<int, std::string>> lines_;
};

class CountingListener : public IRkProcessManagerListener {
 public:
  void OnSubprocessExited() override {
    {
      std::lock_guard lock(mutex_);
      ++exits_;
    }
    changed_.notify_all();
  }
  int Exits() {
    std::lock_guard lock(mutex_);
    return exits_;
  }
  void WaitForExit() {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, kGuard, [&] { return exits_ > 0; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int exits_ = 0;
};

// One archive's header: signature length 22, the signature, version 17, flags.
const std::string kArchive = "0116" + std::string("73657269616c697a6174696f6e3a3a61726368697665") + "011100";

// A small non-negative integer in one archive.
std::string SmallInt(size_t value) {
  char hex[8];
  std::snprintf(hex, sizeof hex, "01%02zx", value);
  return kArchive + (value == 0 ? std::string("00") : std::string(hex));
}

std::string FakeChild() { return pythonHelperDir() + "/rk_fake_child.py"; }

// The child program of the tests and of sdk_play (tools/mp_child).
std::string MpChild() {
  const char* bin = std::getenv("VANTEL_BIN_DIR");
  return std::string(bin ? bin : ".") + "/mp_child";
}

// The pid of this process's child whose command name is `name`, found in
// /proc (the manager does not tell); -1 if there is none.
pid_t ChildNamed(const std::string& name) {
  DIR* proc = ::opendir("/proc");
  if (!proc) return -1;
  pid_t found = -1;
  while (dirent* entry = ::readdir(proc)) {
    std::ifstream stat(std::string("/proc/") + entry->d_name + "/stat");
    std::string text;
    if (!std::getline(stat, text)) continue;
    const size_t open = text.find('('), close = text.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    std::istringstream rest(text.substr(close + 2));
    std::string state;
    pid_t parent = -1;
    rest >> state >> parent;
    if (parent == ::getpid() && text.substr(open + 1, close - open - 1) == name && state != "Z") {
      found = std::atoi(entry->d_name);
    }
  }
  ::closedir(proc);
  return found;
}

class RkProcessManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("RK_FAKE_CHILD_RECORD", dir_.file("record").c_str(), 1);
    ::unsetenv("RK_FAKE_CHILD_MODE");
    ::unsetenv("RK_FAKE_CHILD_CRASH");
    ::unsetenv("RK_FAKE_CHILD_CRASH_FILE");
    RkLog::GetInstance().SetLogCallback(&log_);
    RkLog::GetInstance().SetLogOutputLevel(RK_PLAYER_LOG_LEVEL_DEBUG);
    MakeManager();
  }
  void TearDown() override {
    manager_.reset();
    RkLog::GetInstance().SetLogCallback(nullptr);
  }

  void MakeManager(const std::string& libraryFolder = "") {
    RkProcessManager::Options options;
    options.clock = &clock_;
    options.libraryFolder = libraryFolder;
    options.launchEnded = [this](int32_t result) {
      {
        std::lock_guard lock(mutex_);
        results_.push_back(result);
      }
      launched_.notify_all();
    };
    manager_ = std::make_unique<RkProcessManager>(options);
  }

  // Starts a launch and returns its result.
  int32_t Launch(int32_t mode, const std::string& path2, const std::string& path1 = "/nonexistent/a") {
    const std::u16string p1 = support::utf8ToUtf16(path1), p2 = support::utf8ToUtf16(path2);
    RkProcessStartParams params;
    params.launchMode = mode;
    params.hostPath1 = p1.c_str();
    params.hostPath2 = p2.c_str();
    params.logDir = u"/tmp/logs";
    params.logZip = u"";
    params.version = u"2.29.0";
    params.product = u"Vantel Test";
    size_t before;
    {
      std::lock_guard lock(mutex_);
      before = results_.size();
    }
    EXPECT_EQ(manager_->StartProcess(&params), 0);
    return WaitForLaunch(before + 1);
  }
  int32_t WaitForLaunch(size_t count) {
    std::unique_lock lock(mutex_);
    if (!launched_.wait_for(lock, kGuard, [&] { return results_.size() >= count; })) return -999;
    return results_[count - 1];
  }

  std::vector<std::string> Record() {
    std::ifstream in(dir_.file("record"));
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  std::vector<std::string> RecordStarting(const std::string& prefix) {
    std::vector<std::string> out;
    for (const std::string& line : Record()) {
      if (line.rfind(prefix, 0) == 0) out.push_back(line);
    }
    return out;
  }
  pid_t ChildPid() {
    const auto lines = RecordStarting("pid ");
    return lines.empty() ? -1 : std::stoi(lines.back().substr(4));
  }

  platform::runtime::testing::TempRuntimeDir runtime_;
  vantel::testing::TempDir dir_;
  vantel::testing::ManualClock clock_;
  // A child's watcher thread outlives the manager that started it and logs the
  // child's exit through the process-wide log callback; a line can still be
  // on its way into this test's sink while the next test runs, or after the
  // callback was unset. Each test's sink therefore lives as long as the
  // program (held by a static list, so no leak is reported): a late line
  // lands in the sink of the test that caused it.
  static LogSink& NewSink() {
    static auto* sinks = new std::vector<std::unique_ptr<LogSink>>;
    return *sinks->emplace_back(std::make_unique<LogSink>());
  }
  LogSink& log_ = NewSink();
  std::mutex mutex_;
  std::condition_variable launched_;
  std::vector<int32_t> results_;
  std::unique_ptr<RkProcessManager> manager_;
};

TEST_F(RkProcessManagerTest, TheFakeChildDecodesEveryRequestAsTheTablesSay) {
  ASSERT_EQ(Launch(RK_PROCESS_LAUNCH_CHILD, FakeChild()), 0);
  EXPECT_TRUE(manager_->IsProcessLaunched());
  // Started with the child's command line, split as a Windows program would.
  EXPECT_EQ(RecordStarting("argv "),
            std::vector<std::string>{"argv " + FakeChild() +
                                     "|-product=Vantel Test|-version=2.29.0|-log_dir=/tmp/"
                                     "logs|-log_zip=|-log_max_size=10485760|-log_max_count=100"});
  // After the connect: the log callback state (a callback is set: false) and
  // the level on the core's scale.
  const int32_t coreLevel = RkGetCoreLogLevelFromLorviLogLevel(RK_PLAYER_LOG_LEVEL_DEBUG);
  const auto managerLines = RecordStarting("manager ");
  ASSERT_EQ(managerLines.size(), 2u);
  EXPECT_EQ(managerLines[0], "manager 2 0 rest 0 hex " + kArchive + "00");
  EXPECT_EQ(managerLines[1], "manager 3 " + std::to_string(coreLevel) + " rest 0 hex " + SmallInt(coreLevel));

  auto listener = std::make_shared<CountingListener>();
  IRkWindowsPlayer* player = manager_->CreatePlayer(listener);
  ASSERT_NE(player, nullptr);
  // Command 0 names the first player pipe; the child's log line (core level
  // 0) came in before the reply and is logged at SDK level 4.
  const std::string pipe = "\\\\.\\Pipe\\Player1";
  std::string pipeHex;
  for (unsigned char c : pipe) {
    char two[3];
    std::snprintf(two, sizeof two, "%02x", c);
    pipeHex += two;
  }
  EXPECT_EQ(RecordStarting("manager 0"),
            std::vector<std::string>{"manager 0 " + pipeHex + " rest 0 hex " + SmallInt(pipe.size()) + pipeHex});
  EXPECT_EQ(RecordStarting("log-reply").size(), 1u);
  EXPECT_EQ(log_.WaitFor("[FakeChild][]hello from the child"), RK_PLAYER_LOG_LEVEL_ERROR);
  EXPECT_EQ(RecordStarting("player 43"), std::vector<std::string>{"player 43 rest 0 hex -"});

  // Command 9: header + i64 position, header + i32 mode, header + i64 opaque.
  EXPECT_EQ(player->seekToAsync(5000, 1, -7), 0);
  EXPECT_EQ(RecordStarting("player 9"), std::vector<std::string>{"player 9 5000 1 -7 rest 0 hex " + kArchive +
                                                                 "028813" + kArchive + "0101" + kArchive + "ff07"});
  // Command 0 carries all seven sections.
  rkmultiprocess::testing::SevenSectionInitConfig config;
  EXPECT_EQ(player->setInitConfig(&config), 0);
  const auto configLines = RecordStarting("player 0 ");
  ASSERT_EQ(configLines.size(), 1u);
  EXPECT_EQ(configLines[0].substr(0, configLines[0].find(" hex")),
            "player 0 1{7:1,2,3} 1{8:6869,~} 2{9:-5;19:-5} 1{10:8589934592} 1{11:1} 1{12:0000c03f} 1{13:6162} rest 0");

  // Destroying: a null player, an unknown id (the player is deleted all the
  // same), then the real one, which sends command 1 with its id.
  EXPECT_EQ(manager_->DestroyPlayer(7, nullptr), 11000012);
  EXPECT_EQ(manager_->DestroyPlayer(99, new RkPlayerProxy()), 11090102);
  EXPECT_TRUE(RecordStarting("manager 1").empty());
  EXPECT_EQ(manager_->DestroyPlayer(7, player), 0);
  EXPECT_EQ(RecordStarting("manager 1"), std::vector<std::string>{"manager 1 7 rest 0 hex " + SmallInt(7)});
  EXPECT_EQ(listener->Exits(), 0);
}

TEST_F(RkProcessManagerTest, KillingTheChildTellsEachListenerOnceAndLogsTheExit) {
  ASSERT_EQ(Launch(RK_PROCESS_LAUNCH_CHILD, FakeChild()), 0);
  auto listener = std::make_shared<CountingListener>();
  IRkWindowsPlayer* player = manager_->CreatePlayer(listener);
  ASSERT_NE(player, nullptr);
  ASSERT_GT(ChildPid(), 0);
  ASSERT_EQ(::kill(ChildPid(), SIGKILL), 0);
  EXPECT_EQ(log_.WaitFor("Process exit: 137 ----"), RK_PLAYER_LOG_LEVEL_INFO);
  EXPECT_EQ(log_.WaitFor("Crash reason: 0"), RK_PLAYER_LOG_LEVEL_ERROR);
  listener->WaitForExit();
  EXPECT_FALSE(manager_->IsProcessLaunched());
  // The broken pipe and the exit watcher both report the end; the owners hear
  // it once. The destructor waits for a report still running.
  delete player;  // the child took its stub along
  manager_.reset();
  EXPECT_EQ(listener->Exits(), 1);
}

// Owners may destroy players from inside their notice of the child's end.
// Two owners each destroy the other's player: the first told does, so the
// second, whose player is gone before its turn, is not told; neither
// deadlocks on the manager's table.
TEST_F(RkProcessManagerTest, AnOwnerMayDestroyAnotherPlayerFromInsideItsNotice) {
  ASSERT_EQ(Launch(RK_PROCESS_LAUNCH_CHILD, MpChild()), 0);
  struct Owner : CountingListener {
    std::function<void()> onExit;
    // Counted last: a wait for this notice then also waits for the player
    // it destroys, which the test must see done before it drops the manager.
    void OnSubprocessExited() override {
      if (onExit) onExit();
      CountingListener::OnSubprocessExited();
    }
  };
  auto first = std::make_shared<Owner>();
  auto second = std::make_shared<Owner>();
  IRkWindowsPlayer* players[2] = {manager_->CreatePlayer(first), manager_->CreatePlayer(second)};
  ASSERT_NE(players[0], nullptr);
  ASSERT_NE(players[1], nullptr);
  const int32_t ids[2] = {players[0]->getPlayerId(), players[1]->getPlayerId()};
  ASSERT_NE(ids[0], ids[1]);
  std::atomic<bool> destroyed[2] = {false, false};
  const auto destroy = [&](int index) {
    destroyed[index] = true;
    manager_->DestroyPlayer(ids[index], players[index]);
  };
  first->onExit = [&] { destroy(1); };
  second->onExit = [&] { destroy(0); };
  const pid_t child = ChildNamed("mp_child");
  ASSERT_GT(child, 0);
  ASSERT_EQ(::kill(child, SIGKILL), 0);
  EXPECT_EQ(log_.WaitFor("Process exit: 137 ----"), RK_PLAYER_LOG_LEVEL_INFO);
  // The lower id is told first.
  Owner& told = ids[0] < ids[1] ? *first : *second;
  told.WaitForExit();
  manager_.reset();
  EXPECT_EQ(first->Exits() + second->Exits(), 1);
  EXPECT_EQ(told.Exits(), 1);
  for (int i = 0; i < 2; ++i) {
    if (!destroyed[i]) delete players[i];  // the child took its stub along
  }
}

TEST_F(RkProcessManagerTest, KillingMpChildDuringAPlayerTellsTheListenerOnceAndLogsTheExit) {
  ASSERT_EQ(Launch(RK_PROCESS_LAUNCH_CHILD, MpChild()), 0);
  auto listener = std::make_shared<CountingListener>();
  IRkWindowsPlayer* player = manager_->CreatePlayer(listener);
  ASSERT_NE(player, nullptr);
  EXPECT_EQ(player->getPlayerId() >= 0, true);
  const pid_t child = ChildNamed("mp_child");
  ASSERT_GT(child, 0);
  ASSERT_EQ(::kill(child, SIGKILL), 0);
  listener->WaitForExit();
  EXPECT_EQ(log_.WaitFor("Process exit: 137 ----"), RK_PLAYER_LOG_LEVEL_INFO);
  EXPECT_EQ(log_.WaitFor("Crash reason: 0"), RK_PLAYER_LOG_LEVEL_ERROR);
  EXPECT_FALSE(manager_->IsProcessLaunched());
  delete player;
  manager_.reset();
  EXPECT_EQ(listener->Exits(), 1);
}

TEST_F(RkProcessManagerTest, MpChildsCrashTextGivesCrashReasonThree) {
  for (const char* text : {"CallStack:\n 0x1 nvd3dum.dll: f\n", "CallStack:\r\n 0x1 nvd3dum.dll: f\r\n"}) {
    ::setenv("MP_CHILD_CRASH", text, 1);
    EXPECT_EQ(Launch(RK_PROCESS_LAUNCH_CHILD, MpChild()), 11090003) << text;
    EXPECT_EQ(log_.WaitFor("Crash reason: 3"), RK_PLAYER_LOG_LEVEL_ERROR) << text;
    EXPECT_NE(log_.Line("Process exit: 3 ----").find(text), std::string::npos) << text;
    log_.Clear();
  }
  ::unsetenv("MP_CHILD_CRASH");
}

TEST_F(RkProcessManagerTest, ACrashTextInSeveralWritesIsClassifiedWhole) {
  struct Row {
    std::string text;
    int reason;
  };
  const std::vector<Row> rows = {
      {"CallStack:\n 0x1 nvd3dum.dll: f\n", 3},
      {"CallStack:\r\n 0x1 nvd3dum.dll: f\r\n", 3},
      // More than the watcher keeps: the call stack at the end still counts.
      {std::string(150000, 'x') + "\nCallStack:\n 0x1 nvd3dum.dll: f\n", 3},
      {"no stack here\n", 0},
  };
  for (size_t i = 0; i < rows.size(); ++i) {
    const std::string file = dir_.file("crash" + std::to_string(i));
    std::ofstream(file, std::ios::binary) << rows[i].text;
    ::setenv("RK_FAKE_CHILD_CRASH_FILE", file.c_str(), 1);
    EXPECT_EQ(Launch(RK_PROCESS_LAUNCH_CHILD, FakeChild()), 11090003) << i;
    EXPECT_EQ(log_.WaitFor("Crash reason: " + std::to_string(rows[i].reason)), RK_PLAYER_LOG_LEVEL_ERROR) << i;
    const std::string exitLine = log_.Line("Process exit: 3 ----");
    const std::string& text = rows[i].text;
    EXPECT_NE(exitLine.find(text.substr(text.size() > 32 ? text.size() - 32 : 0)), std::string::npos) << i;
    if (i == 2) {
      // The last 102,399 bytes: the call stack's 32 and x's before it.
      EXPECT_NE(exitLine.find(std::string(102399 - 32, 'x') + "\nCallStack:"), std::string::npos);
      EXPECT_EQ(exitLine.find(std::string(102399 - 31, 'x')), std::string::npos);
    }
    log_.Clear();
  }
}

TEST_F(RkProcessManagerTest, PathBIsTriedBeforePathA) {
  // B missing: A starts, after one failure line.
  ASSERT_EQ(Launch(RK_PROCESS_LAUNCH_CHILD, "/nonexistent/b", FakeChild()), 0);
  EXPECT_EQ(log_.Count("Create process failed: 2 "), 1);
  EXPECT_EQ(RecordStarting("argv ").size(), 1u);
  EXPECT_EQ(RecordStarting("argv ")[0].rfind("argv " + FakeChild() + "|", 0), 0u);
}

TEST_F(RkProcessManagerTest, AValidPathBLeavesPathAUnused) {
  const std::string other = dir_.file("other_child.py");
  ASSERT_EQ(::symlink(FakeChild().c_str(), other.c_str()), 0);
  ASSERT_EQ(Launch(RK_PROCESS_LAUNCH_CHILD, FakeChild(), other), 0);
  EXPECT_EQ(log_.Count("Create process failed"), 0);
  ASSERT_EQ(RecordStarting("argv ").size(), 1u);
  EXPECT_EQ(RecordStarting("argv ")[0].rfind("argv " + FakeChild() + "|", 0), 0u);
}

TEST_F(RkProcessManagerTest, AMissingChildGives11090004AndNoLaunch) {
  EXPECT_EQ(Launch(RK_PROCESS_LAUNCH_CHILD, "/nonexistent/b", "/nonexistent/a"), 11090004);
  EXPECT_FALSE(manager_->IsProcessLaunched());
  EXPECT_EQ(log_.Count("Create process failed: 2 "), 2);
  EXPECT_EQ(manager_->CreatePlayer(std::make_shared<CountingListener>()), nullptr);
}

TEST_F(RkProcessManagerTest, AChildThatExitsBeforeConnectingEndsTheWaitAndALaterLaunchWorks) {
  ::setenv("RK_FAKE_CHILD_MODE", "exit:5", 1);
  // The clock never moves: only the exit can end this wait.
  EXPECT_EQ(Launch(RK_PROCESS_LAUNCH_CHILD, FakeChild()), 11090003);
  EXPECT_FALSE(manager_->IsProcessLaunched());
  EXPECT_EQ(log_.WaitFor("Process exit: 5 ----"), RK_PLAYER_LOG_LEVEL_INFO);
  ::setenv("RK_FAKE_CHILD_MODE", "serve", 1);
  EXPECT_EQ(Launch(RK_PROCESS_LAUNCH_CHILD, FakeChild()), 0);
  EXPECT_TRUE(manager_->IsProcessLaunched());
  EXPECT_NE(manager_->CreatePlayer(std::make_shared<CountingListener>()), nullptr);
}

TEST_F(RkProcessManagerTest, TheConnectWaitEndsAfterTenSecondsAndStrangersAreShutOut) {
  const std::string gate = dir_.file("gate");
  ASSERT_EQ(::mkfifo(gate.c_str(), 0600), 0);
  ::setenv("RK_FAKE_CHILD_GATE", gate.c_str(), 1);
  ::setenv("RK_FAKE_CHILD_MODE", "hang", 1);
  RkProcessStartParams params;
  const std::u16string path = support::utf8ToUtf16(FakeChild());
  params.hostPath1 = u"";
  params.hostPath2 = path.c_str();
  params.logDir = params.logZip = params.version = params.product = u"";
  ASSERT_EQ(manager_->StartProcess(&params), 0);
  // Opening the gate returns once the child has written its pid and waits.
  support::UniqueFd gateEnd(::open(gate.c_str(), O_WRONLY));
  ASSERT_TRUE(gateEnd);
  const pid_t child = ChildPid();
  ASSERT_GT(child, 0);

  // Another process of this user is not the child: shut out, logged.
  PipePeer stranger("client", "\\\\.\\Pipe\\ManagerService");
  stranger.Do("init");
  EXPECT_EQ(log_.WaitFor("pipe peer refused: pid=" + std::to_string(stranger.Pid())), RK_PLAYER_LOG_LEVEL_ERROR);
  EXPECT_FALSE(manager_->IsProcessLaunched());

  clock_.waitForSleeps(1);
  clock_.advance(RkProcessManager::kConnectWaitUs - 1);
  clock_.waitForSleeps(2);
  {
    std::lock_guard lock(mutex_);
    EXPECT_TRUE(results_.empty());
  }
  clock_.advance(1);
  EXPECT_EQ(WaitForLaunch(1), 11090003);
  EXPECT_FALSE(manager_->IsProcessLaunched());
  ::kill(child, SIGKILL);
  EXPECT_EQ(log_.WaitFor("Process exit: 137"), RK_PLAYER_LOG_LEVEL_INFO);
}

TEST_F(RkProcessManagerTest, OtherModesWaitForAChildStartedElsewhere) {
  RkProcessStartParams params;
  params.launchMode = 7;
  params.hostPath1 = params.hostPath2 = params.logDir = params.logZip = params.version = params.product = u"";
  ASSERT_EQ(manager_->StartProcess(&params), 0);
  // Once the launch waits, its pipe is there.
  clock_.waitForSleeps(1);
  PipePeer child("client", "\\\\.\\Pipe\\ManagerService");
  EXPECT_EQ(child.Do("init"), "init 0");
  EXPECT_EQ(child.Do("connect"), "sent");
  EXPECT_EQ(WaitForLaunch(1), 0);
  EXPECT_TRUE(manager_->IsProcessLaunched());
}

TEST_F(RkProcessManagerTest, ServiceThreadWithoutLibraryOrEntry) {
  vantel::testing::TempDir empty;
  MakeManager(empty.path());
  EXPECT_EQ(Launch(RK_PROCESS_LAUNCH_SERVICE_THREAD, ""), 11090005);
  EXPECT_EQ(log_.Count("LoadLibrary failed: "), 1);
  EXPECT_FALSE(manager_->IsProcessLaunched());
  // A library of that name without the entry.
  vantel::testing::TempDir other;
  const char* bin = std::getenv("VANTEL_BIN_DIR");
  ASSERT_NE(bin, nullptr);
  ASSERT_EQ(::symlink((std::string(bin) + "/libRkCommon.so").c_str(), other.file("libRkMultiProcess.so").c_str()), 0);
  MakeManager(other.path());
  EXPECT_EQ(Launch(RK_PROCESS_LAUNCH_SERVICE_THREAD, ""), 11090006);
  EXPECT_FALSE(manager_->IsProcessLaunched());
}

}  // namespace
