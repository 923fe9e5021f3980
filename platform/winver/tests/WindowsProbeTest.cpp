/*
 * Checks what version probes get to see with no probe installed and with a table in its place. The
 * second test asks the table directly; the others go through currentProbe, whose installed pointer
 * is shared by the whole process, so each sets the state it needs first.
 */
#include "platform/winver/TableWindowsProbe.h"
#include "platform/winver/WindowsProbe.h"

#include <gtest/gtest.h>

namespace {

using platform::winver::currentProbe;
using platform::winver::installProbe;
using platform::winver::TableWindowsProbe;

TEST(WinVerProbe, LinuxIsNotWindows) {
  // Clears whatever probe is installed, so the result does not depend on the order of the tests.
  installProbe(nullptr);
  auto& probe = currentProbe();
  EXPECT_FALSE(probe.loadedModuleExports(u"kernel32", "IsWow64Process"));
  EXPECT_FALSE(probe.loadedModuleExports(u"KernelBase.dll", "VirtualAllocFromApp"));
  EXPECT_FALSE(probe.isWow64Process().has_value());
  EXPECT_FALSE(probe.getVersionEx(platform::winver::kOsVersionInfoExSize).has_value());
  EXPECT_FALSE(probe.getVersionEx(platform::winver::kOsVersionInfoSize).has_value());
}

// Both sides of the comparison are normalised, so "kernel32" finds the module stored as
// "KERNEL32.DLL". "kernel32.exe" already has an extension, stays as it is and finds nothing.
TEST(WinVerProbe, TableModulesMatchLikeTheLoaderDoes) {
  TableWindowsProbe table;
  table.addModule(u"KERNEL32.DLL", {"IsWow64Process"});
  table.addModule(u"KernelBase.dll", {"VirtualAllocFromApp"});
  struct Case {
    std::u16string module;
    std::string exportName;
    bool found;
  } cases[] = {
      {u"kernel32", "IsWow64Process", true},        // no extension means .dll
      {u"kernel32.dll", "IsWow64Process", true},
      {u"Kernel32.Dll", "IsWow64Process", true},    // ASCII case is ignored
      {u"kernel32", "iswow64process", false},       // export names are exact
      {u"kernel32", "GetNativeSystemInfo", false},
      {u"kernelbase", "VirtualAllocFromApp", true},
      {u"kernel32.exe", "IsWow64Process", false},
      {u"user32", "IsWow64Process", false},         // not loaded
  };
  for (const auto& c : cases) {
    EXPECT_EQ(table.loadedModuleExports(c.module, c.exportName), c.found) << c.exportName;
  }
  // One look-up for each of the eight cases, whether found or not; addModule does not count.
  EXPECT_EQ(table.moduleLookups, 8);
}

TEST(WinVerProbe, InstalledProbeAnswersUntilRemoved) {
  TableWindowsProbe table;
  table.addModule(u"kernel32", {"IsProcessCritical"});
  // Only the extended answer is filled in. basicVersion stays empty, which is why the query with
  // the smaller size fails below.
  table.extendedVersion = platform::winver::OsVersionInfo{6, 1, 7601, 2, u"Service Pack 1"};
  installProbe(&table);
  EXPECT_TRUE(currentProbe().loadedModuleExports(u"kernel32.dll", "IsProcessCritical"));
  ASSERT_TRUE(currentProbe().getVersionEx(platform::winver::kOsVersionInfoExSize).has_value());
  EXPECT_EQ(currentProbe().getVersionEx(platform::winver::kOsVersionInfoExSize)->servicePack, u"Service Pack 1");
  EXPECT_FALSE(currentProbe().getVersionEx(platform::winver::kOsVersionInfoSize).has_value());
  installProbe(nullptr);
  // The query that was true above turns false, as currentProbe reads the installed pointer anew on
  // each call.
  EXPECT_FALSE(currentProbe().loadedModuleExports(u"kernel32.dll", "IsProcessCritical"));
}

}  // namespace
