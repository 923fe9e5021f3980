// The interactive child against cat and the shell: a line dialogue, end of
// output, guard times, a child that went away, stderr to a file, clean-up.
#include "support/testing/ChildProcess.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "support/testing/TempDir.h"

namespace {

using vantel::testing::ChildProcess;

// A file that cannot be opened reads as an empty string, so the comparison fails instead of the
// helper.
std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST(ChildProcess, LineDialogueUntilEndOfOutputAndExit) {
  ChildProcess cat({"cat"});
  cat.write("one\ntwo\nthree\n");
  EXPECT_EQ(cat.readLine(), "one");
  EXPECT_EQ(cat.waitForLine("th"), "three") << "lines before the wanted one are passed over";
  EXPECT_EQ(cat.output(), "one\ntwo\nthree\n");
  cat.write("no newline");
  // cat exits only when its input ends, so this is what lets the reads below reach end of output
  // and wait() return a status.
  cat.closeStdin();
  EXPECT_EQ(cat.readLine(), std::nullopt) << "a last line without newline is not a line";
  EXPECT_EQ(cat.waitForLine(""), std::nullopt);
  const auto status = cat.wait();
  ASSERT_TRUE(status);
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
  EXPECT_EQ(cat.wait(), status) << "the status is kept";
}

TEST(ChildProcess, GuardTimesEndWaitsOnASilentChild) {
  ChildProcess cat({"cat"});
  // cat prints nothing before it gets input, so these three calls can only end by running out
  // their guard time.
  EXPECT_EQ(cat.readLine(20), std::nullopt);
  EXPECT_EQ(cat.waitForLine("x", 20), std::nullopt);
  EXPECT_EQ(cat.wait(20), std::nullopt);
  // Still alive and answering afterwards.
  cat.write("late\n");
  EXPECT_EQ(cat.readLine(), "late");
}

// Writing to a child that has ended is an error the test sees, not a SIGPIPE
// that ends the test program.
TEST(ChildProcess, WritingToAChildThatEndedThrows) {
  ChildProcess gone({"true"});
  ASSERT_TRUE(gone.wait());
  // The child is already reaped here, and 1 << 20 is 1,048,576 bytes, more than a Linux pipe holds
  // by default, so buffering alone could not make this write succeed.
  EXPECT_THROW(gone.write(std::string(1 << 20, 'x')), std::runtime_error);
  // A blocked SIGPIPE would not end the program but stay pending and strike once unblocked, so
  // surviving the write is not proof enough.
  sigset_t pending;
  sigpending(&pending);
  EXPECT_EQ(sigismember(&pending, SIGPIPE), 0) << "no SIGPIPE left behind";
  gone.closeStdin();
  EXPECT_THROW(gone.write("x"), std::runtime_error);
}

TEST(ChildProcess, StderrIsAppendedToTheGivenFile) {
  vantel::testing::TempDir dir;
  const std::string err = dir.file("stderr.txt");
  // The unnamed stream dies at the end of this statement, which flushes and closes the file before
  // the child starts.
  std::ofstream(err) << "before\n";
  ChildProcess child({"/bin/sh", "-c", "echo to-out; echo to-err >&2"}, err);
  EXPECT_EQ(child.readLine(), "to-out");
  ASSERT_TRUE(child.wait());
  EXPECT_EQ(readFile(err), "before\nto-err\n");
}

TEST(ChildProcess, SignalledExitAndStartFailure) {
  // $$ is the shell's own process id, so the shell kills itself and the status must report a
  // signal, not an exit code.
  ChildProcess killed({"/bin/sh", "-c", "kill -KILL $$"});
  const auto status = killed.wait();
  ASSERT_TRUE(status);
  EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGKILL);
  EXPECT_THROW(ChildProcess({"vantel-no-such-program"}), std::runtime_error);
  EXPECT_THROW(ChildProcess(std::vector<std::string>{}), std::runtime_error);
}

TEST(ChildProcess, TheDestructorEndsAndReapsARunningChild) {
  pid_t pid = -1;
  {
    ChildProcess sleeper({"sleep", "600"});
    pid = sleeper.pid();
    ASSERT_GT(pid, 0);
    // Signal 0 delivers nothing and only checks that the process exists. A zombie would still be
    // found, so ESRCH after the block shows that the child was reaped as well as killed.
    ASSERT_EQ(kill(pid, 0), 0);
  }
  errno = 0;
  EXPECT_EQ(kill(pid, 0), -1);
  EXPECT_EQ(errno, ESRCH) << "killed and reaped, no zombie left";
}

}  // namespace
