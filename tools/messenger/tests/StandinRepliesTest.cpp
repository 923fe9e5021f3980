// The messenger stand-in against a host that answers with lying replies, and
// against steps whose numbers do not fit: it reports each as a failure and
// holds no more memory than the reply it was sent.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/rpc/RpcServer.h"
#include "platform/runtime/testing/TempRuntimeDir.h"
#include "support/testing/RunProcess.h"

namespace pr = platform::rpc;
using vantel::testing::ProcessResult;
using vantel::testing::runProcess;

namespace {

std::string standin() {
  const char* dir = std::getenv("VANTEL_BIN_DIR");
  return std::string(dir ? dir : ".") + "/messenger_standin";
}

// The Base64 reply text the host sends.
std::string g_reply;

char* answer(const unsigned char*, int32_t) {
  char* p = static_cast<char*>(std::malloc(g_reply.size() + 1));
  std::memcpy(p, g_reply.c_str(), g_reply.size() + 1);
  return p;
}

const pr::ServerInterface kHost{{pr::uuidOf("56537f52-09a7-4961-b122-a39ef14568b9"), 1, 0}, answer};

// Runs the stand-in under Python, which reports the stand-in's peak memory
// ("maxrss KB") after its output.
ProcessResult runStandin(const std::vector<std::string>& steps) {
  std::vector<std::string> argv = {"/usr/bin/python3", "-c",
                                   "import resource, subprocess, sys\n"
                                   "r = subprocess.run(sys.argv[1:], stdout=subprocess.PIPE, text=True)\n"
                                   "sys.stdout.write(r.stdout)\n"
                                   "print('status %d maxrss %d' % (r.returncode, "
                                   "resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss))\n",
                                   standin(), "--call_endpoint=liar_ep", "--"};
  argv.insert(argv.end(), steps.begin(), steps.end());
  return runProcess(argv);
}

long maxRssKb(const std::string& out) {
  const size_t at = out.rfind("maxrss ");
  return at == std::string::npos ? -1 : std::atol(out.c_str() + at + 7);
}

class StandinRepliesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(pr::serverUseProtseqEp(u"ncalrpc", 10, u"liar_ep"), pr::kOk);
    ASSERT_EQ(pr::serverRegisterIfEx(&kHost, nullptr, nullptr, pr::kIfAllowCallbacksWithNoAuth, 0, nullptr), pr::kOk);
    ASSERT_EQ(pr::serverListen(1, 0, true), pr::kOk);
  }
  void TearDown() override {
    pr::mgmtStopServerListening(nullptr);
    pr::serverUnregisterIf(nullptr, nullptr, false);
  }
  platform::runtime::testing::TempRuntimeDir rt_;
};

TEST_F(StandinRepliesTest, RepliesThatLieAboutTheirSizesAreCutShort) {
  // Code 0, empty message, then the value. Base64 of the bytes below.
  const struct {
    const char* what;
    const char* result;
    const char* base64;
    const char* line;
  } cases[] = {
      // value: a string announcing 2 GiB and holding "abc"
      {"string", "string", "AAAAAAAAAAAAAAAAAIAAAAAAYWJj", "call op -> reply cut short: "},
      // value: a list announcing 2^32 scan items and holding none
      {"scan list", "qrscan", "AAAAAAAAAAAAAAAAAAABAAAA", "call op -> reply cut short: "},
      // message announcing 2^62 bytes
      {"message", "void", "AAAAAAAAAAAAQA==", "call op -> reply cut short: "},
      // a whole reply for comparison
      {"good string", "string", "AAAAAAAAAAAAAAMAAAAAAAAAYWJj", "call op -> errCode=0 errMsg=\"\" value=\"abc\"\n"},
  };
  for (const auto& c : cases) {
    g_reply = c.base64;
    const ProcessResult r = runStandin({std::string("@op=") + c.result});
    EXPECT_EQ(r.out.rfind(c.line, 0), 0u) << c.what << "\n" << r.describe();
    EXPECT_NE(r.out.find("status 0 maxrss"), std::string::npos) << c.what << "\n" << r.describe();
    EXPECT_LT(maxRssKb(r.out), 256 * 1024) << c.what;
  }
}

TEST_F(StandinRepliesTest, NumbersThatDoNotFitAreBadSteps) {
  g_reply = "AAAAAAAAAAAAAAA=";  // code 0, empty message, void 0
  for (const char* arg : {"S:99999999999999", "S:67108865", "S:-1", "i:99999999999999999999", "i:2147483648",
                          "i:-2147483649", "u:4294967296", "h:-99999999999", "l:9223372036854775808"}) {
    const ProcessResult r = runStandin({"@op=void", arg});
    EXPECT_EQ(r.out, std::string("bad step: bad argument: ") + arg + "\nstatus 2 maxrss " +
                         std::to_string(maxRssKb(r.out)) + "\n")
        << r.describe();
  }
  for (const char* arg : {"S:3", "i:-2147483648", "i:0x7fffffff", "u:4294967295", "h:-1", "l:-9223372036854775808"}) {
    const ProcessResult r = runStandin({"@op=void", arg});
    EXPECT_EQ(r.out.rfind("call op -> errCode=0", 0), 0u) << arg << "\n" << r.describe();
  }
}

}  // namespace
