// The child entry in a process of its own: tools/mp_child, started as the
// process manager starts a player child, against a host played by the test.
// Its exit status is the entry's result: 0 only after the host ended a
// conversation, the channel's error without a host. Its players are real core
// players, its log lines reach the host. With MP_CHILD_CRASH it writes the
// crash text in two parts that reach the reader in two reads.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "media/multiprocess/RkPlayerProxy.h"
#include "media/multiprocess/testing/ManagerPipeHost.h"
#include "platform/runtime/testing/TempRuntimeDir.h"
#include "support/UniqueFd.h"
#include "support/testing/ChildProcess.h"
#include "support/testing/RunProcess.h"

extern char** environ;

using rkmultiprocess::testing::ManagerPipeHost;

namespace {

std::string childProgram() {
  const char* bin = std::getenv("VANTEL_BIN_DIR");
  return std::string(bin ? bin : ".") + "/mp_child";
}

// The process manager's command line, split into arguments.
std::vector<std::string> childCommandLine() {
  return {childProgram(),           "-product=",         "-version=1.0", "-log_dir=", "-log_zip=",
          "-log_max_size=10485760", "-log_max_count=100"};
}

TEST(RkChildProgram, WithoutAHostTheChildEndsWithTheChannelError) {
  platform::runtime::testing::TempRuntimeDir rt;
  const auto result = vantel::testing::runProcess(childCommandLine());
  EXPECT_EQ(result.status, 2) << result.describe();
}

TEST(RkChildProgram, ServesRealPlayersAndEndsWithZeroWhenTheHostGoes) {
  platform::runtime::testing::TempRuntimeDir rt;
  ManagerPipeHost host;
  ASSERT_EQ(host.initResult, 0);
  vantel::testing::ChildProcess child(childCommandLine());
  ASSERT_TRUE(host.listener.WaitConnected());

  auto proxy = std::make_unique<RkPlayerProxy>();
  ASSERT_EQ(proxy->Init("\\\\.\\Pipe\\Player1"), 0);
  ASSERT_EQ(host.CreatePlayer("\\\\.\\Pipe\\Player1"), "0");
  const int32_t id = proxy->getPlayerId();
  EXPECT_GE(id, 0);
  EXPECT_EQ(proxy->getVideoWidth(), 0) << "a real core player with nothing to play";
  proxy.reset();
  EXPECT_EQ(host.DestroyPlayer(id), "0");

  // The core's lines came to the host as log commands.
  bool coreLine = false;
  for (const RkIpcMessage& request : host.listener.Requests()) {
    if (request.command != RK_MANAGER_CMD_LOG_MESSAGE) continue;
    RkIpcStreamMessage values(request);
    values.ReadInt32();
    values.ReadString();
    coreLine = coreLine || values.ReadString().find("IRkWindowsPlayer") != std::string::npos;
  }
  EXPECT_TRUE(coreLine);

  host.Close();
  const std::optional<int> status = child.wait();
  ASSERT_TRUE(status.has_value());
  ASSERT_TRUE(WIFEXITED(*status));
  EXPECT_EQ(WEXITSTATUS(*status), 0);
}

TEST(RkChildProgram, TheCrashTextComesInTwoReadsAndTheChildExitsWith3) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  support::UniqueFd readEnd(fds[0]), writeEnd(fds[1]);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, writeEnd.get(), STDERR_FILENO);
  posix_spawn_file_actions_addclose(&actions, readEnd.get());
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  env.emplace_back("MP_CHILD_CRASH=CallStack:\n 0x1 nvd3dum.dll: f\n");
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = childCommandLine();
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ASSERT_EQ(spawned, 0);
  writeEnd.reset();

  std::vector<std::string> reads;
  char buffer[256];
  for (;;) {
    const ssize_t n = ::read(readEnd.get(), buffer, sizeof buffer);
    if (n <= 0) break;
    reads.emplace_back(buffer, static_cast<size_t>(n));
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 3);
  ASSERT_EQ(reads.size(), 2u);
  EXPECT_EQ(reads[0], "CallStack:\n");
  EXPECT_EQ(reads[1], " 0x1 nvd3dum.dll: f\n");
}

}  // namespace
