// runProcess against the shell and coreutils as independent programs: status,
// both outputs, input, environment, working folder, signals and start failures.
#include "support/testing/RunProcess.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <sstream>

#include "support/testing/TempDir.h"

namespace {

using vantel::testing::ProcessResult;
using vantel::testing::runProcess;

TEST(RunProcess, ExitStatusAndBothOutputsComeBackApart) {
  // The last script's octal escapes print three bytes: NUL, x, NUL. Its expected string is given
  // the length 3 because one built from the bare literal would end at the first NUL and be empty.
  const struct {
    const char* script;
    int status;
    std::string out;
    std::string err;
  } cases[] = {
      {"printf out; printf err >&2", 0, "out", "err"},
      {"printf 'a\\nb'; exit 7", 7, "a\nb", ""},
      {"printf e >&2; exit 255", 255, "", "e"},
      {"printf '\\000x\\000'", 0, std::string("\0x\0", 3), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    const ProcessResult r = runProcess({"/bin/sh", "-c", c.script});
    EXPECT_TRUE(r.started);
    EXPECT_EQ(r.status, c.status) << r.describe();
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
  }
}

// A reader that drained one pipe before the other would hang here once the
// other pipe's buffer filled up.
TEST(RunProcess, LargeOutputOnBothStreamsInEitherOrder) {
  // tr receives the text \0 and turns each zero byte into the letter appended next, so one
  // pipeline yields 1048576 bytes, the 1 << 20 compared below.
  const std::string mib = "head -c 1048576 /dev/zero | tr '\\0' ";
  for (const std::string& script : {mib + "o; " + mib + "e >&2", mib + "e >&2; " + mib + "o"}) {
    SCOPED_TRACE(script);
    const ProcessResult r = runProcess({"/bin/sh", "-c", script});
    ASSERT_EQ(r.status, 0) << r.err.substr(0, 200);
    EXPECT_EQ(r.out, std::string(1 << 20, 'o'));
    EXPECT_EQ(r.err, std::string(1 << 20, 'e'));
  }
}

TEST(RunProcess, InputReachesTheChildWhetherItReadsItOrNot) {
  // The fixed seed repeats the same bytes in every run. At 3145728 bytes the input outgrows a
  // pipe's usual buffer, so cat's output must be drained while its input is still being fed, or
  // both sides would block.
  std::mt19937 random(7);
  std::string input(3 << 20, '\0');
  for (char& c : input) c = static_cast<char>(random());
  const ProcessResult echoed = runProcess({"cat"}, {.input = input});
  EXPECT_EQ(echoed.status, 0);
  // Compared inside EXPECT_TRUE so that a mismatch prints two sizes, not megabytes of random
  // bytes.
  EXPECT_TRUE(echoed.out == input) << "cat gave back " << echoed.out.size() << " of " << input.size() << " bytes";

  // A child that never reads a large input ends normally, and so do we.
  EXPECT_EQ(runProcess({"true"}, {.input = input}).status, 0);
  // No input: the child reads an empty one, never the caller's.
  const ProcessResult none = runProcess({"wc", "-c"});
  EXPECT_EQ(none.out, "0\n");
}

TEST(RunProcess, ArgumentsReachTheProgramAsTheyAreWithoutAShell) {
  // printf reuses its format for each remaining argument, so each comes back in its own brackets
  // and the empty one shows as []. %s expands no escapes: the final backslash and n return as two
  // characters.
  const ProcessResult r =
      runProcess({"/usr/bin/printf", "[%s]", "a b", "$HOME", "*", "'q'", "", "x;y", "%+#1", "\"", "\\n"});
  EXPECT_EQ(r.out, "[a b][$HOME][*]['q'][][x;y][%+#1][\"][\\n]");
}

TEST(RunProcess, ExtraEnvironmentAddsAndReplacesVariablesForTheChildOnly) {
  ASSERT_EQ(setenv("VANTEL_TESTING_PROBE", "parent", 1), 0);
  // Gathers each value listed under the name, so a parent's entry left beside the child's
  // replacement would show as a second element. The value starts after the first =, which keeps
  // a=b whole.
  auto values = [](const std::string& envOutput, const std::string& name) {
    std::vector<std::string> found;
    std::istringstream lines(envOutput);
    std::string line;
    while (std::getline(lines, line))
      if (line.rfind(name + "=", 0) == 0) found.push_back(line.substr(name.size() + 1));
    return found;
  };
  const ProcessResult inherited = runProcess({"env"});
  EXPECT_EQ(values(inherited.out, "VANTEL_TESTING_PROBE"), std::vector<std::string>{"parent"});

  const ProcessResult r = runProcess({"env"}, {.env = {"VANTEL_TESTING_PROBE=child", "VANTEL_TESTING_EXTRA=a=b"}});
  EXPECT_EQ(values(r.out, "VANTEL_TESTING_PROBE"), std::vector<std::string>{"child"});
  EXPECT_EQ(values(r.out, "VANTEL_TESTING_EXTRA"), std::vector<std::string>{"a=b"});
  EXPECT_EQ(values(r.out, "PATH").size(), 1u) << "the rest of the environment stays";
  EXPECT_STREQ(std::getenv("VANTEL_TESTING_PROBE"), "parent");
  EXPECT_EQ(std::getenv("VANTEL_TESTING_EXTRA"), nullptr);
  // The variable was set in the test process itself, so later tests would inherit it.
  unsetenv("VANTEL_TESTING_PROBE");
}

TEST(RunProcess, WorkingFolderIsTheChildsOnly) {
  vantel::testing::TempDir dir;
  const std::string before = std::filesystem::current_path();
  // pwd -P prints the path with symbolic links resolved, hence canonical on the expected side: a
  // temporary folder reached through a link would not match otherwise.
  const ProcessResult r = runProcess({"pwd", "-P"}, {.workDir = dir.path()});
  EXPECT_EQ(r.out, std::filesystem::canonical(dir.path()).string() + "\n");
  EXPECT_EQ(std::filesystem::current_path(), before);
}

TEST(RunProcess, DeathBySignalIsReportedWithTheSignal) {
  // $$ is the shell's own process id, so the shell itself dies, after its output is written.
  const ProcessResult r = runProcess({"/bin/sh", "-c", "printf partial; kill -TERM $$"});
  EXPECT_TRUE(r.started);
  EXPECT_EQ(r.status, -1);
  EXPECT_EQ(r.signal, SIGTERM);
  EXPECT_EQ(r.out, "partial");
  // describe adds no line feed after an output, so the stderr heading follows partial directly.
  EXPECT_EQ(r.describe(), "signal 15\n--- stdout\npartial--- stderr\n");
  EXPECT_EQ(runProcess({"/bin/sh", "-c", "printf o; printf e >&2; exit 3"}).describe(),
            "exit 3\n--- stdout\no--- stderr\ne");
}

TEST(RunProcess, AProgramThatCannotStartIsReportedNotThrown) {
  vantel::testing::TempDir dir;
  // inErr is a piece the error text must contain. With the missing working folder the program is
  // an ordinary one, yet the text must still name it.
  const struct {
    const char* what;
    std::vector<std::string> argv;
    std::string workDir;
    std::string inErr;
  } cases[] = {
      {"unknown bare name", {"vantel-no-such-program", "x"}, "", "vantel-no-such-program"},
      {"missing path", {dir.file("absent")}, "", dir.file("absent")},
      {"a name with a slash is not looked up on PATH", {"./sh", "-c", "true"}, "", "./sh"},
      {"missing working folder", {"true"}, dir.file("nowhere"), "true"},
      {"nothing to run", {}, "", "nothing to run"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const ProcessResult r = runProcess(c.argv, {.workDir = c.workDir});
    EXPECT_FALSE(r.started);
    EXPECT_EQ(r.status, -1);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(c.inErr), std::string::npos) << r.err;
    EXPECT_EQ(r.describe().rfind("not started\n", 0), 0u);
  }
}

}  // namespace
