/*
 * Checks name mapping, lookup, reference counting and the test overrides through the public
 * functions. The file cases need the probe library in the folder of the test program, where loads
 * without a given folder are expected to look. Module state is shared by the whole process, so the
 * tests free the handles they load and the fixture clears the overrides; registered built-in
 * modules stay.
 */
#include "platform/module/Module.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "support/testing/TempDir.h"

namespace pm = platform::module;

namespace {

int builtinAnswer() { return 7; }

std::string testFolder() {
  char buf[4096];
  // readlink writes no terminator, so the returned count sets the length; on failure the path, and
  // so the folder, comes out empty.
  const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  std::string path(buf, n > 0 ? static_cast<size_t>(n) : 0);
  return path.substr(0, path.rfind('/'));
}

class ModuleTest : public ::testing::Test {
 protected:
  void TearDown() override { pm::resetOverridesForTesting(); }
};

}  // namespace

TEST_F(ModuleTest, FileNamesFollowTheLibraryConvention) {
  EXPECT_EQ(pm::libraryFileName("RkDX11Renderer.dll"), "libRkDX11Renderer.so");
  EXPECT_EQ(pm::libraryFileName("d3dx9_43.DLL"), "libd3dx9_43.so");
  EXPECT_EQ(pm::libraryFileName("plain"), "libplain.so");
}

TEST_F(ModuleTest, LibraryBesideTheLoaderIsFoundWithoutRegardToCase) {
  // Becomes libVANTELMODULEPROBE.so, which has to match the file libVantelModuleProbe.so without
  // regard to case.
  pm::ModuleHandle m = pm::LoadLibrary("VANTELMODULEPROBE.dll");
  ASSERT_NE(m, nullptr);
  auto fn = reinterpret_cast<int (*)()>(pm::GetProcAddress(m, "vantelModuleProbeAnswer"));
  ASSERT_NE(fn, nullptr);
  EXPECT_EQ(fn(), 42);
  EXPECT_EQ(pm::GetProcAddress(m, "missing"), nullptr);
  // A second load is the same module.
  EXPECT_EQ(pm::LoadLibrary("vantelmoduleprobe.dll"), m);
  // Two loads made two references: the first call takes the count from 2 to 1, the second to 0,
  // which closes the library.
  pm::FreeLibrary(m);
  pm::FreeLibrary(m);
}

TEST_F(ModuleTest, DefaultSearchPathIsNeverUsed) {
  // libm is on the system search path but not beside the test program.
  EXPECT_EQ(pm::LoadLibrary("m.dll"), nullptr);
  EXPECT_EQ(pm::LoadLibrary("NoSuchModule.dll"), nullptr);
  EXPECT_EQ(pm::LoadLibrary(""), nullptr);
}

TEST_F(ModuleTest, BuiltinModulesHideAndRedirect) {
  pm::registerBuiltinModule("probe.dll", {{"Answer", reinterpret_cast<void*>(&builtinAnswer)}});
  pm::ModuleHandle m = pm::LoadLibrary("PROBE.DLL");
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(pm::GetProcAddress(m, "Answer"), reinterpret_cast<void*>(&builtinAnswer));
  EXPECT_EQ(pm::GetProcAddress(m, "answer"), nullptr);  // exports keep their case

  pm::hideExportForTesting("Probe.dll", "Answer");
  // The hidden set is read at each lookup, so it also affects a handle obtained earlier.
  EXPECT_EQ(pm::GetProcAddress(m, "Answer"), nullptr);
  pm::resetOverridesForTesting();
  EXPECT_NE(pm::GetProcAddress(m, "Answer"), nullptr);
  pm::FreeLibrary(m);

  pm::hideModuleForTesting("probe.dll");
  EXPECT_EQ(pm::LoadLibrary("probe.dll"), nullptr);
  pm::resetOverridesForTesting();

  // Aimed at a folder, the name loads the file there and not the built-in module.
  vantel::testing::TempDir dir;
  // The copy must be named libprobe.so, because that is the file name `probe.dll` turns into.
  std::filesystem::copy_file(testFolder() + "/libVantelModuleProbe.so", dir.file("libprobe.so"));
  pm::redirectModuleForTesting("probe.dll", dir.path());
  m = pm::LoadLibrary("probe.dll");
  ASSERT_NE(m, nullptr);
  // Null shows that the built-in list, which does have this name, was passed over.
  EXPECT_EQ(pm::GetProcAddress(m, "Answer"), nullptr);
  EXPECT_NE(pm::GetProcAddress(m, "vantelModuleProbeAnswer"), nullptr);
  pm::FreeLibrary(m);
  pm::redirectModuleForTesting("probe.dll", dir.path() + "/empty");
  // Nothing here creates that folder, and a redirected name does not fall back to the built-in
  // module.
  EXPECT_EQ(pm::LoadLibrary("probe.dll"), nullptr);
}

TEST_F(ModuleTest, LoadFromAGivenFolderOnly) {
  vantel::testing::TempDir dir;
  // The probe lies beside the test program, yet a given folder replaces that place.
  EXPECT_EQ(pm::LoadLibraryFrom("VantelModuleProbe.dll", dir.path()), nullptr);
  pm::ModuleHandle m = pm::LoadLibraryFrom("VantelModuleProbe.dll", testFolder());
  ASSERT_NE(m, nullptr);
  pm::FreeLibrary(m);
}

// The program's own module is one handle that is never unloaded; it and file
// modules have a loader handle, built-in modules none.
TEST_F(ModuleTest, TheProgramIsAModuleToo) {
  pm::ModuleHandle program = pm::programModule();
  ASSERT_NE(program, nullptr);
  EXPECT_EQ(pm::programModule(), program);
  EXPECT_NE(pm::nativeHandle(program), nullptr);
  // The C library's symbols are reachable through the program's scope.
  EXPECT_NE(pm::GetProcAddress(program, "malloc"), nullptr);
  pm::FreeLibrary(program);
  EXPECT_EQ(pm::programModule(), program);
  EXPECT_NE(pm::nativeHandle(program), nullptr);

  pm::ModuleHandle probe = pm::LoadLibraryFrom("VantelModuleProbe.dll", testFolder());
  ASSERT_NE(probe, nullptr);
  EXPECT_NE(pm::nativeHandle(probe), nullptr);
  EXPECT_NE(pm::nativeHandle(probe), pm::nativeHandle(program));
  pm::FreeLibrary(probe);
  // An empty export list still makes a built-in module, as load() tests for the list's presence
  // and not its contents.
  pm::registerBuiltinModule("inprocess.dll", {});
  pm::ModuleHandle builtin = pm::LoadLibrary("inprocess.dll");
  ASSERT_NE(builtin, nullptr);
  EXPECT_EQ(pm::nativeHandle(builtin), nullptr);
  EXPECT_EQ(pm::nativeHandle(nullptr), nullptr);
  pm::FreeLibrary(builtin);
}
