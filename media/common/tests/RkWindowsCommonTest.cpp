/*
 * Checks the Windows version and architecture queries against a table that stands in for the
 * system. Each fixture test fills the probe with modules, exports and answers, calls the queries
 * and compares their 0 or 1. Call counters in the probe show when a query must answer without
 * asking the system. The probe is installed globally, so it has to be removed again after each
 * test.
 */
#include "media/common/RkWindowsCommon.h"

#include "platform/winver/TableWindowsProbe.h"

#include <gtest/gtest.h>

namespace {

using namespace rk_windows_common;
using platform::winver::OsVersionInfo;
using platform::winver::TableWindowsProbe;

// Installs a fresh probe for each test. TearDown removes it while the member still exists, so the
// global pointer never outlives the probe.
class RkCommonWinVer : public ::testing::Test {
 protected:
  void SetUp() override { platform::winver::installProbe(&probe); }
  void TearDown() override { platform::winver::installProbe(nullptr); }
  TableWindowsProbe probe;
};

// Runs without the fixture and clears the probe itself. The loop covers the values 0 to 4 that the
// next test tells apart, and one value on either side.
TEST(RkCommonWinVerLinux, EveryAnswerIsNo) {
  platform::winver::installProbe(nullptr);
  EXPECT_EQ(RkIsWow64(), 0);
  EXPECT_EQ(RkIs64bitSystem(), 0);
  EXPECT_EQ(RkIsVistaOrLater(), 0);
  EXPECT_EQ(RkIsWin7SP1OrLater(), 0);
  EXPECT_EQ(RkIsWin8OrLater(), 0);
  EXPECT_EQ(RkIsWin81OrLater(), 0);
  for (int v = -1; v <= 5; ++v) EXPECT_EQ(RkIsWin10OrLater(static_cast<RkWin10Versions>(v)), 0);
}

TEST_F(RkCommonWinVer, Win10ReleasesAreToldApartByTheirExports) {
  // A Windows 10 1709: the first three probes succeed.
  probe.addModule(u"KERNELBASE.dll", {"VirtualAllocFromApp"});
  probe.addModule(u"KERNEL32.DLL", {"WerRegisterCustomMetadata", "SetUserGeoName", "IsProcessCritical",
                                    "CreateFileMappingFromApp"});
  // Indexed by the release value: 0, 1 and 2 find their export, while 3 and 4 do not.
  const int expected[] = {1, 1, 1, 0, 0};
  for (int v = 0; v <= 4; ++v) EXPECT_EQ(RkIsWin10OrLater(static_cast<RkWin10Versions>(v)), expected[v]) << v;
  EXPECT_EQ(RkIsWin8OrLater(), 1);
  EXPECT_EQ(RkIsWin81OrLater(), 1);

  // Values outside the table answer 0 without touching any module.
  const int lookups = probe.moduleLookups;
  EXPECT_EQ(RkIsWin10OrLater(static_cast<RkWin10Versions>(5)), 0);
  EXPECT_EQ(RkIsWin10OrLater(RK_WIN10_VERSION_UNKNOWN), 0);
  EXPECT_EQ(RkIsWin10OrLater(static_cast<RkWin10Versions>(-7)), 0);
  EXPECT_EQ(probe.moduleLookups, lookups);
}

TEST_F(RkCommonWinVer, Wow64NeedsTheExportAndASuccessfulCall) {
  EXPECT_EQ(RkIsWow64(), 0);  // export missing: the call is never made
  EXPECT_EQ(probe.wow64Calls, 0);
  probe.addModule(u"kernel32", {"IsWow64Process"});
  // An empty answer stands for a call that fails, which must read as 0 just like a plain false.
  struct Case {
    std::optional<bool> answer;
    int result;
  } cases[] = {{true, 1}, {false, 0}, {std::nullopt, 0}};
  for (const auto& c : cases) {
    probe.wow64 = c.answer;
    EXPECT_EQ(RkIsWow64(), c.result);
  }
  // One call per case: the result is asked for anew each time, and the first query, without the
  // export, added none.
  EXPECT_EQ(probe.wow64Calls, 3);
}

TEST_F(RkCommonWinVer, SixtyFourBitSystemsByNativeArchitecture) {
  // A 64-bit architecture is set first, so the 0 below can only come from the missing export.
  probe.architecture = platform::winver::kArchitectureAmd64;
  EXPECT_EQ(RkIs64bitSystem(), 0);  // export missing
  EXPECT_EQ(probe.systemInfoCalls, 0);
  probe.addModule(u"kernel32.dll", {"GetNativeSystemInfo"});
  // Only 9 and 6 count as 64-bit here; 12 and the other values answer 0.
  const std::pair<uint16_t, int> cases[] = {{9, 1}, {6, 1}, {12, 0}, {0, 0}, {5, 0}, {0xFFFF, 0}};
  for (const auto& [architecture, result] : cases) {
    probe.architecture = architecture;
    EXPECT_EQ(RkIs64bitSystem(), result) << architecture;
  }
}

TEST_F(RkCommonWinVer, VersionQueries) {
  // An empty optional is a version query that failed. The service pack matters only at 6.1: 7600
  // without one answers 0 and 7601 with one answers 1, while 6.2 answers 1 with an empty service
  // pack text.
  struct Case {
    std::optional<OsVersionInfo> extended;
    std::optional<OsVersionInfo> basic;
    int vista;
    int win7sp1;
  } cases[] = {
      {OsVersionInfo{5, 1, 2600, 2, u"Service Pack 3"}, std::nullopt, 0, 0},  // XP
      {OsVersionInfo{6, 0, 6002, 2, u"Service Pack 2"}, std::nullopt, 1, 0},  // Vista
      {OsVersionInfo{6, 1, 7600, 2, u""}, std::nullopt, 1, 0},                // 7 without a service pack
      {OsVersionInfo{6, 1, 7601, 2, u"Service Pack 1"}, std::nullopt, 1, 1},  // 7 SP1
      {OsVersionInfo{6, 2, 9200, 2, u""}, std::nullopt, 1, 1},                // 8 (or an undeclared later one)
      {OsVersionInfo{6, 3, 9600, 2, u""}, std::nullopt, 1, 1},                // 8.1
      {OsVersionInfo{10, 0, 19045, 2, u""}, std::nullopt, 1, 1},              // 10 is later than 7 SP1
      // The extended query fails: the basic one answers.
      {std::nullopt, OsVersionInfo{6, 1, 7601, 2, u"Service Pack 1"}, 1, 1},
      {std::nullopt, std::nullopt, 0, 0},
  };
  for (const auto& c : cases) {
    probe.extendedVersion = c.extended;
    probe.basicVersion = c.basic;
    // Follows the same fallback as the queries, but only for the failure message, which shows 0
    // when both queries fail.
    const auto& shown = c.extended ? c.extended : c.basic;
    EXPECT_EQ(RkIsVistaOrLater(), c.vista) << (shown ? shown->majorVersion : 0);
    EXPECT_EQ(RkIsWin7SP1OrLater(), c.win7sp1) << (shown ? shown->majorVersion : 0) << "."
                                                << (shown ? shown->minorVersion : 0);
  }
}

}  // namespace
