// End-to-end crash tests: a host program crashes for real and the fake
// reporter, started by its crash path, reads the information block out of the
// crashed process and records what it found.
#include "crashreport/testing/CrashTestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>

#include "support/testing/TempDir.h"

namespace {

using crashtest::ChildResult;
using crashtest::ReporterRecord;
using vantel::testing::TempDir;

constexpr int kCrashExit = 0x34;  // 0x1234 on a 32-bit exit code
const std::string kMessageTail = " \xE5\x8F\x91\xE7\x94\x9F\xE4\xBA\x86\xE5\xB4\xA9\xE6\xBA\x83\xEF\xBC\x8C"
                                 "\xE5\xB0\x86\xE4\xBC\x9A\xE5\x85\xB3\xE9\x97\xAD\n";
const std::string kCaption = "\xE5\xB4\xA9\xE6\xBA\x83: ";

std::string crasher() { return crashtest::binDir() + "/crashreport_crasher"; }
std::string fakeReporter() { return crashtest::binDir() + "/HnBugReport"; }

class CrashReportCrash : public ::testing::Test {
 protected:
  ChildResult crash(const std::string& program, std::vector<std::string> args, std::vector<std::string> env = {}) {
    env.push_back("FAKE_REPORTER_LOG=" + log());
    return crashtest::runChild(program, args, env);
  }
  std::string log() const { return dir_.file("reporter.log"); }
  std::vector<ReporterRecord> records() const { return crashtest::readRecords(log()); }
  std::string crashMessage(const std::string& exe) const { return kCaption + exe + kMessageTail; }

  TempDir dir_;
};

struct CrashCase {
  const char* mode;
  bool older;
  int signal;
  bool overflow;     // stack bounds expected in the block
  bool otherThread;  // the crash happens outside the initialising thread
};

// The reporter beside the program is started once with the documented command
// line, reads the block (size, pid, crashing thread, user number, signal,
// strings) and takes over; the process ends with the crash exit code.
TEST_F(CrashReportCrash, EveryKindOfCrashIsReportedOnce) {
  const CrashCase cases[] = {
      {"null", false, SIGSEGV, false, false},          {"overflow", false, SIGSEGV, true, false},
      {"null", true, SIGSEGV, false, false},           {"overflow", true, SIGSEGV, true, false},
      {"abort", false, SIGABRT, false, false},         {"self", false, SIGABRT, false, false},
      {"thread-null", false, SIGSEGV, false, true},    {"thread-overflow", true, SIGSEGV, true, true},
  };
  uint32_t uin = 100;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.mode) + (c.older ? " (older version)" : ""));
    std::filesystem::remove(log());
    std::vector<std::string> args{c.mode, "--uin=" + std::to_string(++uin)};
    if (c.older) args.push_back("--older");
    const ChildResult r = crash(crasher(), args);
    ASSERT_TRUE(r.exitedWith(kCrashExit)) << r.describe();
    EXPECT_EQ(r.err.find(kCaption), std::string::npos) << "the reporter took over: no message";

    const auto recs = records();
    ASSERT_EQ(recs.size(), 1u) << r.describe();
    const ReporterRecord& rec = recs[0];
    EXPECT_EQ(rec.get("check"), "ok") << r.describe();
    const auto out = r.outValues();
    EXPECT_EQ(rec.get("argc"), "3");
    EXPECT_EQ(rec.get("argv0"), "bugreport");
    EXPECT_EQ(rec.get("pid"), out.at("pid"));
    EXPECT_EQ(rec.get("argv1").substr(rec.get("argv1").rfind(':') + 1), out.at("pid"));
    EXPECT_EQ(rec.get("initTid"), out.at("tid"));
    EXPECT_EQ(rec.get("crashTid"), c.otherThread ? out.at("crashTid") : out.at("tid"));
    EXPECT_EQ(rec.get("uin"), std::to_string(uin));
    EXPECT_EQ(rec.get("signal"), std::to_string(c.signal));
    EXPECT_EQ(rec.get("layout"), c.older ? "older" : "current");
    EXPECT_EQ(rec.get("string1"), c.older ? "VantelPlayer" : "VantelFiles");
    EXPECT_EQ(rec.get("string4"), c.older ? "fifth" : "fourth");
    EXPECT_EQ(rec.get("string5"), std::filesystem::canonical(crasher()).string());
    EXPECT_EQ(rec.get("language"), "2052");
    EXPECT_EQ(rec.get("dumpCallbackOffset"), "0x1");
    EXPECT_EQ(rec.get("reason"), "");
    EXPECT_NE(rec.get("tick"), "0");
    if (c.signal == SIGSEGV && !c.overflow) {
      EXPECT_EQ(rec.get("faultAddress"), "0x0");
    }
    if (c.overflow) {
      const uint64_t base = std::stoull(rec.get("stackBase"), nullptr, 16);
      const uint64_t limit = std::stoull(rec.get("stackLimit"), nullptr, 16);
      const uint64_t fault = std::stoull(rec.get("faultAddress"), nullptr, 16);
      EXPECT_GT(base, limit);
      EXPECT_GE(base - limit, 128u * 1024);
      EXPECT_LT(fault, limit) << "the overflow ran off the bottom of that stack";
      EXPECT_GE(fault + 1024 * 1024, limit);
    } else {
      EXPECT_EQ(rec.get("stackBase"), "0x0");
      EXPECT_EQ(rec.get("stackLimit"), "0x0");
    }
    if (std::string(c.mode) == "self") {
      EXPECT_EQ(rec.get("sigValue"), "0xe0000001");
      EXPECT_EQ(rec.get("senderPid"), out.at("pid"));
    }
  }
}

// The process log's pre-report hook carries the id that arrived through
// "setUin" into the report, in both versions.
TEST_F(CrashReportCrash, ProcessLogHookPutsTheUserIdIntoTheReport) {
  for (bool older : {false, true}) {
    SCOPED_TRACE(older ? "older version" : "current version");
    std::filesystem::remove(log());
    std::vector<std::string> args{"null", "--processlog", "--uin=305419896"};
    if (older) args.push_back("--older");
    const ChildResult r = crash(crasher(), args);
    ASSERT_TRUE(r.exitedWith(kCrashExit)) << r.describe();
    const auto recs = records();
    ASSERT_EQ(recs.size(), 1u) << r.describe();
    EXPECT_EQ(recs[0].get("check"), "ok");
    EXPECT_EQ(recs[0].get("uin"), "305419896");
  }
}

// A host may report without a crash: no signal, its reason text instead.
TEST_F(CrashReportCrash, ReportWithoutACrashCarriesItsReason) {
  const ChildResult r = crash(crasher(), {"report", "--uin=3"});
  ASSERT_TRUE(r.exitedWith(kCrashExit)) << r.describe();
  const auto recs = records();
  ASSERT_EQ(recs.size(), 1u) << r.describe();
  EXPECT_EQ(recs[0].get("check"), "ok");
  EXPECT_EQ(recs[0].get("signal"), "0");
  EXPECT_EQ(recs[0].get("reason"), "\xE6\x8A\xA5\xE5\x91\x8A: requested by the host");
  EXPECT_EQ(recs[0].get("crashTid"), r.outValues().at("tid"));
  EXPECT_EQ(recs[0].get("uin"), "3");
  EXPECT_EQ(r.outValues().count("survived"), 0u);
}

TEST_F(CrashReportCrash, EverythingTheHostAddedReachesTheReporter) {
  const ChildResult r = crash(crasher(), {"null", "--ext=extension text", "--display=shown to the user", "--extra",
                                          "--monitor", "--flags=4"});
  ASSERT_TRUE(r.exitedWith(kCrashExit)) << r.describe();
  const auto recs = records();
  ASSERT_EQ(recs.size(), 1u) << r.describe();
  const ReporterRecord& rec = recs[0];
  EXPECT_EQ(rec.get("check"), "ok");
  EXPECT_EQ(rec.get("flags"), "4");
  EXPECT_EQ(rec.get("tick"), "0");  // flag 0x4
  EXPECT_EQ(rec.get("extValue1"), "11");
  EXPECT_EQ(rec.get("extValue2"), "22");
  EXPECT_EQ(rec.get("extText"), "extension text");
  EXPECT_EQ(rec.get("displayText"), "shown to the user");
  const auto out = r.outValues();
  const auto ranges = rec.all("extraRange");
  EXPECT_NE(std::find(ranges.begin(), ranges.end(), out.at("extraRange")), ranges.end());
  // Two recorded stacks of the monitored pointer.
  const auto stacks = rec.all("monitorStack");
  ASSERT_EQ(stacks.size(), 2u);
  for (const auto& s : stacks) EXPECT_EQ(s.substr(0, s.find(':')), out.at("monitored"));
}

// Code patched in memory reaches the reporter as extra ranges, unless report
// flag 0x10 turns the module check off.
TEST_F(CrashReportCrash, PatchedCodeIsNamedUnlessTheCheckIsOff) {
  for (const char* flags : {"0", "16"}) {
    SCOPED_TRACE(std::string("flags ") + flags);
    std::filesystem::remove(log());
    const ChildResult r = crash(crasher(), {"null", "--patch", std::string("--flags=") + flags});
    ASSERT_TRUE(r.exitedWith(kCrashExit)) << r.describe();
    const auto recs = records();
    ASSERT_EQ(recs.size(), 1u) << r.describe();
    EXPECT_EQ(recs[0].get("check"), "ok");
    const auto ranges = recs[0].all("extraRange");
    if (std::string(flags) == "0") {
      EXPECT_EQ(ranges, std::vector<std::string>{r.outValues().at("patched")});
    } else {
      EXPECT_TRUE(ranges.empty());
    }
  }
}

// Without a reporter beside the program (or configured), the crash is told on
// standard error and the process still ends with the crash exit code; the
// current directory and PATH are never searched for a reporter.
TEST_F(CrashReportCrash, WithoutReporterTheCrashIsToldOnStandardError) {
  const std::string lonely = dir_.file("lonely_host");
  crashtest::copyExecutable(crasher(), lonely);
  std::filesystem::create_directory(dir_.file("cwd"));
  std::filesystem::create_directory(dir_.file("onpath"));
  crashtest::copyExecutable(fakeReporter(), dir_.file("cwd/HnBugReport"));
  crashtest::copyExecutable(fakeReporter(), dir_.file("onpath/HnBugReport"));
  const std::string path = "PATH=" + dir_.file("onpath") + ":" + dir_.path() + "/cwd:.";

  // posix_spawn keeps our working directory; run from the folder holding a reporter.
  const auto oldCwd = std::filesystem::current_path();
  std::filesystem::current_path(dir_.file("cwd"));
  const ChildResult r = crash(lonely, {"null"}, {path});
  std::filesystem::current_path(oldCwd);

  EXPECT_TRUE(r.exitedWith(kCrashExit)) << r.describe();
  EXPECT_NE(r.err.find(crashMessage(lonely)), std::string::npos) << r.describe();
  EXPECT_TRUE(records().empty());
}

TEST_F(CrashReportCrash, OnlyTheConfiguredReporterIsStarted) {
  const std::string host = dir_.file("host");
  crashtest::copyExecutable(crasher(), host);
  const std::string custom = dir_.file("custom-reporter");
  crashtest::copyExecutable(fakeReporter(), custom);

  ChildResult r = crash(host, {"null", "--reporter=" + custom});
  EXPECT_TRUE(r.exitedWith(kCrashExit)) << r.describe();
  ASSERT_EQ(records().size(), 1u) << r.describe();
  EXPECT_EQ(records()[0].get("check"), "ok");

  // A configured reporter that is missing is not replaced by the one beside the program.
  std::filesystem::remove(log());
  crashtest::copyExecutable(fakeReporter(), dir_.file("HnBugReport"));
  r = crash(host, {"null", "--reporter=" + dir_.file("missing")});
  EXPECT_TRUE(r.exitedWith(kCrashExit)) << r.describe();
  EXPECT_NE(r.err.find(crashMessage(host)), std::string::npos);
  EXPECT_TRUE(records().empty());

  // The older version's fourth argument names the reporter's folder.
  std::filesystem::remove(log());
  std::filesystem::create_directory(dir_.file("reporters"));
  crashtest::copyExecutable(fakeReporter(), dir_.file("reporters/HnBugReport"));
  std::filesystem::remove(dir_.file("HnBugReport"));
  r = crash(host, {"null", "--older", "--older-folder=" + dir_.file("reporters")});
  EXPECT_TRUE(r.exitedWith(kCrashExit)) << r.describe();
  ASSERT_EQ(records().size(), 1u) << r.describe();
  EXPECT_EQ(records()[0].get("layout"), "older");
}

// Linux file names are bytes: a program whose folder name is not UTF-8 still
// starts the reporter beside it.
TEST_F(CrashReportCrash, ReporterBesideAProgramInAFolderNamedInOtherBytes) {
  const std::string folder = dir_.file("bytes-\xFF\xFE-not-utf8");
  std::filesystem::create_directory(folder);
  const std::string host = folder + "/host";
  crashtest::copyExecutable(crasher(), host);
  crashtest::copyExecutable(fakeReporter(), folder + "/HnBugReport");
  for (bool older : {false, true}) {
    SCOPED_TRACE(older ? "older version" : "current version");
    std::filesystem::remove(log());
    std::vector<std::string> args{"null"};
    if (older) args.push_back("--older");
    const ChildResult r = crash(host, args);
    EXPECT_TRUE(r.exitedWith(kCrashExit)) << r.describe();
    EXPECT_EQ(r.err.find(kCaption), std::string::npos) << r.describe();
    const auto recs = records();
    ASSERT_EQ(recs.size(), 1u) << r.describe();
    EXPECT_EQ(recs[0].get("check"), "ok");
  }
}

// A record the reporter cannot write (a full disk, a missing folder) is said
// to be lost on standard error, with the file and the reason.
TEST_F(CrashReportCrash, ARecordThatCannotBeWrittenIsSaidToBeLost) {
  const struct {
    std::string log;
    const char* reason;
  } cases[] = {{"/dev/full", "No space left on device"},
               {dir_.file("missing/reporter.log"), "No such file or directory"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.log);
    const ChildResult r = crashtest::runChild(crasher(), {"report"}, {"FAKE_REPORTER_LOG=" + c.log});
    ASSERT_TRUE(r.exitedWith(kCrashExit)) << r.describe();
    EXPECT_NE(r.err.find("HnBugReport: cannot write the record to " + c.log + ": " + c.reason + "\n"),
              std::string::npos)
        << r.describe();
  }
}

TEST_F(CrashReportCrash, ReporterThatDoesNotTakeOver) {
  const ChildResult r = crash(crasher(), {"null"}, {"FAKE_REPORTER_MODE=no-takeover"});
  EXPECT_TRUE(r.exitedWith(kCrashExit)) << r.describe();
  EXPECT_EQ(records().size(), 1u);
  EXPECT_NE(r.err.find(crashMessage(std::filesystem::canonical(crasher()).string())), std::string::npos)
      << r.describe();
}

// A second thread crashing while the first crash is reported waits at the
// crash lock: one report, of the first crash.
TEST_F(CrashReportCrash, SecondCrashWhileReportingIsNotReportedTwice) {
  const ChildResult r = crash(crasher(), {"second-crash", "--uin=7"});
  ASSERT_TRUE(r.exitedWith(kCrashExit)) << r.describe();
  const auto out = r.outValues();
  ASSERT_TRUE(out.count("secondTid")) << r.describe();
  const auto recs = records();
  ASSERT_EQ(recs.size(), 1u) << r.describe();
  EXPECT_EQ(recs[0].get("check"), "ok");
  EXPECT_EQ(recs[0].get("crashTid"), out.at("tid"));
  EXPECT_EQ(recs[0].get("uin"), "7");
}

// A crash inside the pre-report hook abandons the hook, not the report.
TEST_F(CrashReportCrash, CrashInsideThePreReportHook) {
  const ChildResult r = crash(crasher(), {"hook-crash", "--uin=9"});
  ASSERT_TRUE(r.exitedWith(kCrashExit)) << r.describe();
  const auto recs = records();
  ASSERT_EQ(recs.size(), 1u) << r.describe();
  EXPECT_EQ(recs[0].get("check"), "ok");
  EXPECT_EQ(recs[0].get("uin"), "9");
}

// A custom filter that handles the crash lets execution continue; later
// crashes are no longer reported and end the process the system's way.
TEST_F(CrashReportCrash, CustomFilterContinuesAndSilencesLaterCrashes) {
  const ChildResult r = crash(crasher(), {"filter-continue"});
  EXPECT_TRUE(r.killedBy(SIGSEGV)) << r.describe();
  EXPECT_EQ(r.outValues().count("continued"), 1u) << r.describe();
  EXPECT_TRUE(records().empty());
}

TEST_F(CrashReportCrash, UninitRemovesTheHandlers) {
  const ChildResult r = crash(crasher(), {"uninit"});
  EXPECT_TRUE(r.killedBy(SIGSEGV)) << r.describe();
  EXPECT_EQ(r.outValues().count("uninitialised"), 1u);
  EXPECT_TRUE(records().empty());
}

}  // namespace
