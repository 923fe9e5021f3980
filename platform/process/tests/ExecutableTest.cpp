/*
 * Checks the lookup of programs against real files: the test binary itself, found through /proc,
 * and a temporary folder holding runnable, non-runnable, linked and missing entries. An empty
 * string is the expected answer for every refused name.
 */
#include "platform/process/Executable.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "support/testing/TempDir.h"

namespace {

namespace fs = std::filesystem;
using namespace platform::process;

TEST(Executable, PathAndFolderOfThisProgram) {
  const fs::path self = fs::canonical("/proc/self/exe");
  EXPECT_EQ(executablePath(), self.string());
  EXPECT_EQ(executableFolder(), self.parent_path().string());
}

TEST(Executable, ProgramFileNames) {
  // One suffix at most is removed, in either case, and ".exe" alone leaves nothing, which the
  // lookup later refuses.
  const std::pair<const char*, const char*> rows[] = {
      {"Vantel.exe", "Vantel"}, {"Vantel.EXE", "Vantel"}, {"Vantel", "Vantel"}, {"a.exe.exe", "a.exe"}, {".exe", ""},
      {"exe", "exe"},
  };
  for (const auto& [name, file] : rows) EXPECT_EQ(programFileName(name), file) << name;
}

TEST(Executable, FindsOnlyRunnableFilesOfTheFolder) {
  vantel::testing::TempDir dir;
  auto make = [&](const std::string& name, mode_t mode) {
    // The temporary stream closes at the end of this statement, so the content is written before
    // the mode is set. chmod is needed because a newly created file gets no execute bits.
    std::ofstream(dir.file(name)) << "#!/bin/sh\n";
    ::chmod(dir.file(name).c_str(), mode);
  };
  make("Vantel", 0755);
  make("Reader", 0644);
  fs::create_directory(dir.file("Folder"));
  fs::create_symlink(dir.file("Vantel"), dir.file("Linked"));

  EXPECT_EQ(findProgramIn(dir.path(), "Vantel.exe"), dir.file("Vantel"));
  EXPECT_EQ(findProgramIn(dir.path() + "/", "Vantel"), dir.file("Vantel"));
  EXPECT_EQ(findProgramIn(dir.path(), "Linked.exe"), dir.file("Linked"));
  // Each name fails for its own reason: no execute bit, a folder, no such file, a different case,
  // a '/' in the name, the two dot names, and nothing at all.
  for (const char* name : {"Reader.exe", "Folder.exe", "Missing.exe", "vantel.exe", "../Vantel", ".", "..", ""})
    EXPECT_EQ(findProgramIn(dir.path(), name), "") << name;
  EXPECT_EQ(findProgramIn("", "Vantel"), "");
}

TEST(Executable, LooksBesideThisProgram) {
  const std::string self = fs::path(executablePath()).filename().string();
  // The added suffix is stripped again, so the search must come back to this binary's own path.
  EXPECT_EQ(findProgramBesideExecutable(self + ".exe"), executablePath());
  EXPECT_EQ(findProgramBesideExecutable("no_such_program_here.exe"), "");
}

}  // namespace
