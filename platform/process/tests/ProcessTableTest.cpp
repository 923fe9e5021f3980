#include "platform/process/ProcessTable.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>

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
