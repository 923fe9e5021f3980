// The command-line server against its echoing peer, in a process of its own:
// requests as a file or a pipe on its standard input, its answers and the
// runs' files read back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/testing/FileBytes.h"
#include "support/testing/RunProcess.h"
#include "support/testing/TempDir.h"

namespace {

using vantel::testing::ProcessResult;
using vantel::testing::readFileBytes;
using vantel::testing::runProcess;

// As the server's header says: no run can be given a longer argument.
constexpr size_t kLineBound = 128 * 1024 - 1;

const std::string kTooLong = "command_server_echo --serve: a request line is longer than 131071 bytes\n";

std::string request(const std::string& out, const std::string& err, const std::vector<std::string>& args) {
  std::string text = out + "\n" + err + "\n" + std::to_string(args.size()) + "\n";
  for (const std::string& arg : args) text += arg + "\n";
  return text;
}

// A line is read up to the bound: a path or an argument that long still
// makes a run, one byte more is a framing fault wherever it comes, and the
// runs before it keep their answers.
TEST(CommandLineServer, ALineLongerThanAnyArgumentIsAFramingFault) {
  const vantel::testing::TempDir dir;
  const std::string out = dir.file("out"), err = dir.file("err");
  const std::string longest(kLineBound, 'a');
  const ProcessResult atBound =
      runProcess({ECHO_SERVER_PATH, "--serve"}, {.input = request(out, err, {"one", longest})});
  EXPECT_EQ(atBound.status, 0) << atBound.describe();
  EXPECT_EQ(atBound.out, "status 2\n");
  EXPECT_EQ(readFileBytes(out), "one\n" + longest + "\n");

  const std::string good = request(out, err, {"first"});
  const struct {
    const char* why;
    std::string input;
  } cases[] = {
      {"an argument", good + request(out, err, {"x", longest + "a", "y"})},
      {"the output path", good + std::string(kLineBound + 1, 'o') + "\n" + err + "\n0\n"},
      {"the error path", good + out + "\n" + std::string(kLineBound + 1, 'e') + "\n0\n"},
      {"the count", good + out + "\n" + err + "\n" + std::string(kLineBound + 1, '1') + "\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    const ProcessResult run = runProcess({ECHO_SERVER_PATH, "--serve"}, {.input = c.input});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "status 1\n");
    EXPECT_EQ(run.err, kTooLong);
  }
}

// Requests that cannot be read are no end of the requests: a folder as the
// server's standard input is a fault, not a clean end.
TEST(CommandLineServer, AnInputThatCannotBeReadIsAFault) {
  const vantel::testing::TempDir dir;
  const ProcessResult run = runProcess({"/bin/sh", "-c", "exec \"$0\" --serve < \"$1\"", ECHO_SERVER_PATH, dir.path()});
  EXPECT_EQ(run.status, 2) << run.describe();
  EXPECT_EQ(run.err, "command_server_echo --serve: cannot read the requests: Is a directory\n");
}

// A stream without line feeds ends the server at the bound, most of it
// unread: zeros through a pipe, and what the server left counted after it.
TEST(CommandLineServer, ZerosThroughAPipeEndTheServerAtOnce) {
  constexpr size_t kSent = 10 * 1000 * 1000;
  const ProcessResult run =
      runProcess({"/bin/sh", "-c",
                  "head -c " + std::to_string(kSent) + " /dev/zero | { \"$0\" --serve; echo \"status $?\"; wc -c; }",
                  ECHO_SERVER_PATH});
  ASSERT_EQ(run.out.substr(0, 9), "status 2\n") << run.describe();
  // The server's input buffer may hold a little more than the bound.
  EXPECT_GT(std::stoul(run.out.substr(9)), kSent - kLineBound - 64 * 1024) << run.out;
  EXPECT_EQ(run.err, kTooLong);
}

}  // namespace
