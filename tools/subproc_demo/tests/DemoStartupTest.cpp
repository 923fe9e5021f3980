// The demo host started on its own, as a messenger that is gone or was never
// there would leave it: what it says on standard error and how it ends.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/runtime/testing/TempRuntimeDir.h"
#include "support/testing/RunProcess.h"
#include "support/testing/TempDir.h"

namespace {

using vantel::testing::ProcessResult;
using vantel::testing::runProcess;

std::string demo() {
  const char* dir = std::getenv("VANTEL_BIN_DIR");
  return std::string(dir ? dir : ".") + "/subproc_demo";
}

class DemoStartupTest : public ::testing::Test {
 protected:
  ProcessResult start(const std::vector<std::string>& switches) {
    std::vector<std::string> argv = {demo(), "--process_name=player"};
    argv.insert(argv.end(), switches.begin(), switches.end());
    return runProcess(argv);
  }
  std::string logDir() const { return logs_.path() + "/log"; }

  platform::runtime::testing::TempRuntimeDir rt_;
  vantel::testing::TempDir logs_;
};

bool has(const ProcessResult& r, const std::string& text) { return r.err.find(text) != std::string::npos; }

// Without a parent the handshake fails through the exception path (status 3);
// the line names the endpoint it called and why it was not reached.
TEST_F(DemoStartupTest, AnUnreachableParentIsNamedWithTheCause) {
  const ProcessResult missing = start({"--vantel_pid=424242", "--hlog_path=" + logDir()});
  EXPECT_EQ(missing.status, 3) << missing.describe();
  EXPECT_TRUE(has(missing, "E DemoIpc: OnException errCode=1722, funcName=hi, errMsg = endpoint vantel_424242: no "
                           "such endpoint\n"))
      << missing.describe();

  // A socket file left by a parent that is gone: the connection is refused.
  std::filesystem::create_directories(rt_.path() + "/ncalrpc");
  const std::string stale = rt_.path() + "/ncalrpc/vantel_434343";
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strcpy(addr.sun_path, stale.c_str());
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ::close(fd);
  const ProcessResult refused = start({"--vantel_pid=434343", "--hlog_path=" + logDir()});
  EXPECT_EQ(refused.status, 3) << refused.describe();
  EXPECT_TRUE(has(refused, "errMsg = endpoint vantel_434343: connection refused (no server listens)\n"))
      << refused.describe();
}

TEST_F(DemoStartupTest, AnEndpointNameTooLongForASocketSaysSo) {
  const ProcessResult r = start({"--vantel_pid=" + std::string(100, '9'), "--hlog_path=" + logDir()});
  EXPECT_EQ(r.status, 255) << r.describe();
  EXPECT_TRUE(has(r, "subproc_demo init faild. errCode=1706, errMsg=RpcServerUseProtseqEp returns: 1706 (name too "
                     "long)\n"))
      << r.describe();
}

// The log prefix never leads out of the log folder; a folder where no log can
// be written is said once and the host goes on without a log.
TEST_F(DemoStartupTest, LogPrefixAndFolderProblemsAreSaidOnce) {
  const std::string deep = logs_.path() + "/a/b/log";
  const ProcessResult escaped = start({"--vantel_pid=424242", "--hlog_path=" + deep, "--hlog_prefix=../../x"});
  EXPECT_TRUE(has(escaped, "the prefix \"../../x\" may not hold")) << escaped.describe();
  EXPECT_TRUE(has(escaped, "I DemoMain: log init OK.\n"));
  for (const auto& e : std::filesystem::recursive_directory_iterator(logs_.path()))
    if (e.is_regular_file()) {
      EXPECT_EQ(e.path().parent_path().string(), deep) << e.path();
    }

  const std::string file = logs_.path() + "/plain";
  std::ofstream(file) << "x";
  const ProcessResult unusable = start({"--vantel_pid=424242", "--hlog_path=" + file});
  EXPECT_FALSE(has(unusable, "log init OK.")) << unusable.describe();
  EXPECT_TRUE(has(unusable, "E DemoMain: log init failed, not logging: cannot write log files in " + file +
                                ": not a folder\n"))
      << unusable.describe();
  EXPECT_TRUE(has(unusable, "I DemoMain: initBugReport OK.\n")) << "the host goes on";
}

}  // namespace
