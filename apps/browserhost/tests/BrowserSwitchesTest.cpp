// How the host reads its switches and where its log goes.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>
#include <string>
#include <vector>

#include "apps/browserhost/BrowserSwitches.h"
#include "base/cmdline/CommandLine.h"
#include "support/testing/TempDir.h"

namespace {

using browserhost::BrowserSwitches;
using browserhost::readBrowserSwitches;

// Puts a program name in front, as in argv, so that the rows below list nothing but switches.
BrowserSwitches readArgs(std::vector<std::string> args) {
  args.insert(args.begin(), "browser_host_runner");
  return readBrowserSwitches(base::CommandLine(args));
}

// Each row is read from a fresh command line, so no switch carries over to the next. The checks
// capture nothing, which lets them convert to the plain function pointer in Row.
TEST(BrowserSwitchesTest, EachSwitchAsTheHostReadsIt) {
  struct Row {
    const char* name;
    std::vector<std::string> args;
    void (*check)(const BrowserSwitches&);
  };
  const Row rows[] = {
      {"nothing given",
       {},
       [](const BrowserSwitches& s) {
         EXPECT_EQ(s.localeName, "");
         EXPECT_EQ(s.subUa, u"");
         EXPECT_FALSE(s.isStoreVersion);
         EXPECT_FALSE(s.enableDebug);
         EXPECT_EQ(s.hlogPath, "");
         EXPECT_EQ(s.parentPid, "");
         EXPECT_EQ(s.processName, "");
         // An absent time-out and one that is not a number both read as 0, so the value alone does
         // not tell the two apart.
         EXPECT_EQ(s.rpcTimeout, 0);
       }},
      {"vantel_pid present but empty wins over vantal_pid",
       {"--vantel_pid=", "--vantal_pid=1234"},
       [](const BrowserSwitches& s) { EXPECT_EQ(s.parentPid, ""); }},
      {"only vantal_pid", {"--vantal_pid=1234"}, [](const BrowserSwitches& s) { EXPECT_EQ(s.parentPid, "1234"); }},
      {"both: vantel_pid",
       {"--vantal_pid=1", "--vantel_pid=2"},
       [](const BrowserSwitches& s) { EXPECT_EQ(s.parentPid, "2"); }},
      {"rpc_timeout not a number", {"--rpc_timeout=x12"}, [](const BrowserSwitches& s) { EXPECT_EQ(s.rpcTimeout, 0); }},
      {"rpc_timeout as atoi reads it",
       {"--rpc_timeout= 1500ms"},
       [](const BrowserSwitches& s) { EXPECT_EQ(s.rpcTimeout, 1500); }},
      {"enable_debug=0 is present",
       {"--enable_debug=0", "--is_store_version"},
       [](const BrowserSwitches& s) {
         // Presence alone decides: the text "0" does not switch it off, and is_store_version needs
         // no value.
         EXPECT_TRUE(s.enableDebug);
         EXPECT_TRUE(s.isStoreVersion);
       }},
      {"a narrow text outside ASCII reads as empty",
       {"--hlog_path=/tmp/l\xC3\xB6g", "--locale_name=d\xC3\xA9"},
       [](const BrowserSwitches& s) {
         // One character outside ASCII empties the whole value, not just that character: "/tmp/l"
         // is not kept.
         EXPECT_EQ(s.hlogPath, "");
         EXPECT_EQ(s.localeName, "");
       }},
      {"a wide text keeps its characters",
       {"--res_path=/r\xC3\xA9s", "--sub_ua=Vantel/1 \xE2\x9C\x93", "--locale_path=/loc", "--log_path=/engine-log"},
       [](const BrowserSwitches& s) {
         // The bytes C3 A9, which emptied locale_name in the row above, arrive here as the single
         // UTF-16 unit U+00E9.
         EXPECT_EQ(s.resPath, u"/r\u00E9s");
         EXPECT_EQ(s.subUa, u"Vantel/1 \u2713");
         EXPECT_EQ(s.localePath, u"/loc");
         EXPECT_EQ(s.logPath, u"/engine-log");
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    row.check(readArgs(row.args));
  }
}

// The log folder depends on environment variables, which belong to the whole process. They are
// saved before each test and put back after it, so that tests running later see the values they
// started with.
class BrowserLogFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"XDG_DATA_HOME", "HOME"}) {
      const char* v = ::getenv(name);
      // An unset variable is kept as nullopt, apart from one set to an empty text, so that it is
      // unset again afterwards. The text is copied because a later setenv may invalidate what
      // getenv returned.
      saved_.push_back(v ? std::optional<std::string>(v) : std::nullopt);
    }
  }
  void TearDown() override {
    // Must list the names in the order SetUp uses, as the saved values are matched by index.
    const char* names[] = {"XDG_DATA_HOME", "HOME"};
    for (size_t i = 0; i < saved_.size(); ++i) {
      if (saved_[i])
        ::setenv(names[i], saved_[i]->c_str(), 1);
      else
        ::unsetenv(names[i]);
    }
  }
  std::vector<std::optional<std::string>> saved_;
  vantel::testing::TempDir tmp_;
};

TEST_F(BrowserLogFolderTest, GivenFolderElseTheDataFolderElseATemporaryOne) {
  ::setenv("XDG_DATA_HOME", tmp_.path().c_str(), 1);
  // A given folder comes back unchanged even though XDG_DATA_HOME is set.
  EXPECT_EQ(browserhost::browserLogFolder("/var/log/x"), "/var/log/x");
  EXPECT_EQ(browserhost::browserLogFolder(""), tmp_.path() + "/Hollund/Vantel/log/corvane");

  // No data folder at all: never the file system's root.
  ::unsetenv("XDG_DATA_HOME");
  ::setenv("HOME", "relative/home", 1);
  // With HOME relative, the outcome depends on the machine's password entry, so the test accepts
  // either a data folder or a temporary one.
  const std::string folder = browserhost::browserLogFolder("");
  if (folder.find("/.local/share/Hollund/Vantel/log/corvane") == std::string::npos) {  // no password entry either
    EXPECT_NE(folder.find("/vantel-log-"), std::string::npos) << folder;
    // "/corvane" is 8 characters long, so the temporary folder must end in the same last part as
    // the data folder.
    EXPECT_EQ(folder.substr(folder.size() - 8), "/corvane") << folder;
  }

  EXPECT_EQ(browserhost::browserLogPrefix(""), "corvane");
  EXPECT_EQ(browserhost::browserLogPrefix("bh"), "bh");
}

}  // namespace
