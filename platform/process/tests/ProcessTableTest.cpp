#include "platform/process/ProcessTable.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sched.h>
#include <signal.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

using platform::process::isProcessAlive;

TEST(ProcessTable, LivingEndedAndImpossibleIds) {
  EXPECT_TRUE(isProcessAlive(::getpid()));
  EXPECT_TRUE(isProcessAlive(::getppid()));
  for (int64_t id : {int64_t{0}, int64_t{-1}, int64_t{INT_MAX} + 1, int64_t{1} << 40})
    EXPECT_FALSE(isProcessAlive(id)) << id;
}

TEST(ProcessTable, AnEndedChildIsDeadBeforeAndAfterItIsReaped) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) ::_exit(0);
  // Wait for the end without reaping: the child is a zombie now.
  siginfo_t info{};
  ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT), 0);
  EXPECT_FALSE(isProcessAlive(child));
  ASSERT_EQ(::waitpid(child, nullptr, 0), child);
  EXPECT_FALSE(isProcessAlive(child));
}

}  // namespace

TEST(ProcessTable, CountsTheProgramsOfOneNameWithOrWithoutExe) {
  using platform::process::countProcessesByName;
  char self[4096];
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(n, 0);
  std::string name(self, static_cast<size_t>(n));
  name = name.substr(name.rfind('/') + 1);
  // Other tests of this program may start or end beside this one, so the
  // counts of this name are only bounded; the copy below is counted exactly.
  EXPECT_GE(countProcessesByName(name), 1);
  EXPECT_GE(countProcessesByName(name + ".exe"), 1);
  EXPECT_EQ(countProcessesByName(name + "x"), 0);
  EXPECT_EQ(countProcessesByName(""), 0);

  // A program of a name nobody else runs: a copy of sleep.
  const std::string unique = "countprobe" + std::to_string(::getpid());
  const std::string copy = ::testing::TempDir() + unique;
  ASSERT_EQ(std::system(("cp /bin/sleep '" + copy + "'").c_str()), 0);
  pid_t children[2];
  for (pid_t& child : children) {
    child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::execl(copy.c_str(), unique.c_str(), "1000", static_cast<char*>(nullptr));
      ::_exit(127);
    }
  }
  // A forked child runs this program's image until its exec: wait until both
  // show under the new name (no time limit; the exec is quick).
  while (countProcessesByName(unique) < 2) ::sched_yield();
  EXPECT_EQ(countProcessesByName(unique + ".exe"), 2);
  EXPECT_EQ(countProcessesByName("C" + unique.substr(1)), 0);
  for (pid_t child : children) {
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
  }
  EXPECT_EQ(countProcessesByName(unique), 0);
  std::remove(copy.c_str());
}
