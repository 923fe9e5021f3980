#include "support/ReplacementFile.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/UniqueFd.h"
#include "support/testing/FileBytes.h"
#include "support/testing/TempDir.h"

namespace {

using vantel::testing::readFileBytes;
using vantel::testing::TempDir;

// Writes `bytes` to `path`, making its folder first.
void makeFile(const std::string& path, const std::string& bytes) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream out(path, std::ios::binary);
  out << bytes;
  ASSERT_TRUE(out.good()) << path;
}

// Everything in a folder, sorted: a new file left behind shows here.
std::vector<std::string> namesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

unsigned modeOf(const std::string& path) {
  struct stat status {};
  EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
  return status.st_mode & 07777;
}

unsigned newFileMode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

// A device like `systemPath` (major 1, `minor`) to write to. Root, which may
// make files in /dev, gets a node of its own in `dir`: a fault that put a
// file in a device's place must not take the system's own.
std::string deviceLike(const TempDir& dir, const std::string& systemPath, unsigned minor) {
  if (::geteuid() != 0) return systemPath;
  const std::string node = dir.file(std::filesystem::path(systemPath).filename());
  EXPECT_EQ(::mknod(node.c_str(), S_IFCHR | 0666, ::makedev(1, minor)), 0) << node << ": " << std::strerror(errno);
  return node;
}

bool replace(const std::string& path, const std::string& bytes, std::string& problem) {
  return support::replaceFileContent(path, bytes, problem);
}

// A committed file replaces the target as it stood: its bytes are new, its
// permissions are the old file's (a new file's are any new file's), a link
// to it stays a link, and nothing else is left in the folder. A link whose
// file does not exist yet makes that file where the link points.
TEST(SupportReplacementFile, ACommittedFileTakesTheTargetsPlaceAsTheTargetStood) {
  const TempDir dir;
  makeFile(dir.file("kept-mode"), "old");
  ASSERT_EQ(::chmod(dir.file("kept-mode").c_str(), 0640), 0);
  makeFile(dir.file("linked"), "old");
  ASSERT_EQ(::chmod(dir.file("linked").c_str(), 0604), 0);
  ASSERT_EQ(::symlink("linked", dir.file("link").c_str()), 0);
  ASSERT_EQ(::mkdir(dir.file("sub").c_str(), 0700), 0);
  ASSERT_EQ(::symlink("sub/made-by-link", dir.file("dangling").c_str()), 0);
  struct Case {
    std::string given;     // the path written
    std::string replaced;  // the file that holds the bytes after
    unsigned mode;
  };
  const Case cases[] = {
      {dir.file("kept-mode"), dir.file("kept-mode"), 0640},
      {dir.file("new"), dir.file("new"), newFileMode()},
      {dir.file("link"), dir.file("linked"), 0604},
      {dir.file("dangling"), dir.file("sub/made-by-link"), newFileMode()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.given);
    std::string problem;
    ASSERT_TRUE(replace(c.given, "new bytes of " + c.given, problem)) << problem;
    EXPECT_EQ(readFileBytes(c.replaced), "new bytes of " + c.given);
    EXPECT_EQ(modeOf(c.replaced), c.mode);
  }
  EXPECT_TRUE(std::filesystem::is_symlink(dir.file("link")));
  EXPECT_TRUE(std::filesystem::is_symlink(dir.file("dangling")));
  EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"dangling", "kept-mode", "link", "linked", "new", "sub"}));
  EXPECT_EQ(namesIn(dir.file("sub")), std::vector<std::string>{"made-by-link"});
}

// Until it is committed the target keeps its bytes, and a file that is
// never committed (a run that fails part way) is removed: the old file is
// all there is, or nothing where there was nothing. Two writers of one
// target each get a file of their own; the last commit wins.
TEST(SupportReplacementFile, UntilTheCommitTheTargetKeepsItsBytes) {
  const TempDir dir;
  const std::string target = dir.file("target");
  makeFile(target, "old bytes");
  std::string problem;
  {
    support::ReplacementFile dropped(target);
    ASSERT_TRUE(dropped.open(problem)) << problem;
    ASSERT_TRUE(dropped.write("half", 4, problem)) << problem;
    EXPECT_NE(dropped.writePath(), target);
    EXPECT_EQ(readFileBytes(target), "old bytes");
  }
  {
    support::ReplacementFile neverMade(dir.file("never"));
    ASSERT_TRUE(neverMade.open(problem)) << problem;
    ASSERT_TRUE(neverMade.write("half", 4, problem)) << problem;
    neverMade.discard();
  }
  EXPECT_EQ(readFileBytes(target), "old bytes");
  EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"target"});

  support::ReplacementFile first(target), second(target);
  ASSERT_TRUE(first.open(problem) && second.open(problem)) << problem;
  EXPECT_NE(first.writePath(), second.writePath());
  ASSERT_TRUE(first.write("first", 5, problem) && second.write("second", 6, problem)) << problem;
  ASSERT_TRUE(first.commit(problem)) << problem;
  ASSERT_TRUE(second.commit(problem)) << problem;
  EXPECT_EQ(readFileBytes(target), "second");
  EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"target"});
}

// What cannot be replaced is refused with the system's reason and left as it
// was; a device or a FIFO is written in place, its own errors reported.
TEST(SupportReplacementFile, FoldersAndMissingFoldersAreRefusedAndDevicesWrittenInPlace) {
  const TempDir dir;
  makeFile(dir.file("folder/kept"), "");
  const TempDir devices;
  const std::string full = deviceLike(devices, "/dev/full", 7);
  const std::string null = deviceLike(devices, "/dev/null", 3);
  struct Case {
    std::string path, problem;
  };
  const Case cases[] = {
      {dir.file("folder"), std::strerror(EISDIR)},
      {dir.file("missing/file"), std::strerror(ENOENT)},
      {full, std::strerror(ENOSPC)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    std::string problem;
    EXPECT_FALSE(replace(c.path, "bytes", problem));
    EXPECT_EQ(problem, c.problem);
  }
  EXPECT_EQ(namesIn(dir.file("folder")), std::vector<std::string>{"kept"});
  EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"folder"});

  std::string problem;
  EXPECT_TRUE(replace(null, "bytes", problem)) << problem;
  EXPECT_TRUE(std::filesystem::is_character_file(full) && std::filesystem::is_character_file(null));
  const std::string fifo = dir.file("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Held open for both reading and writing while the FIFO is replaced, so
  // that neither the reader's open nor the writer's waits for the other, and
  // the reader meets its end once this goes too, whatever the writer did.
  support::UniqueFd held(::open(fifo.c_str(), O_RDWR | O_CLOEXEC));
  ASSERT_TRUE(held.valid()) << std::strerror(errno);
  std::string read;
  std::thread reader([&] { read = readFileBytes(fifo); });
  EXPECT_TRUE(replace(fifo, std::string(200000, 'f'), problem)) << problem;
  held.reset();
  reader.join();
  EXPECT_EQ(read, std::string(200000, 'f'));
  EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"fifo", "folder"}));
}

// What a user who is not root meets: in a folder that takes no new file, a
// file that may be written is written in place, as it always could be; a
// file that may not be written is not replaced either, though its folder
// would let a new file take its name. Root, which writes anything, runs
// these as nobody.
TEST(SupportReplacementFile, AFolderThatTakesNoNewFileAndAFileThatMayNotBeWritten) {
  const TempDir dir;
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  makeFile(dir.file("closed/writable"), "old");
  ASSERT_EQ(::chmod(dir.file("closed/writable").c_str(), 0666), 0);
  ASSERT_EQ(::chmod(dir.file("closed").c_str(), 0555), 0);
  makeFile(dir.file("open/read-only"), "old");
  ASSERT_EQ(::chmod(dir.file("open/read-only").c_str(), 0444), 0);
  ASSERT_EQ(::chmod(dir.file("open").c_str(), 0777), 0);
  struct Case {
    std::string path;
    int status;  // 0 written, else 1 with the reason below
    std::string problem;
    std::string bytes;  // what the file holds after
  };
  const Case cases[] = {
      {dir.file("closed/writable"), 0, "", "new"},
      {dir.file("open/read-only"), 1, std::strerror(EACCES), "old"},
      {dir.file("closed/new"), 1, std::strerror(EACCES), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // The reason comes back through a pipe; the status says the rest.
    int answer[2];
    ASSERT_EQ(::pipe(answer), 0);
    const support::UniqueFd readEnd(answer[0]);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(answer[0]);
      if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0))
        ::_exit(2);
      std::string problem;
      const bool written = replace(c.path, "new", problem);
      (void)!::write(answer[1], problem.data(), problem.size());
      ::_exit(written ? 0 : 1);
    }
    ::close(answer[1]);
    char said[256];
    const ssize_t n = ::read(readEnd.get(), said, sizeof said);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), c.status);
    EXPECT_EQ(std::string(said, n > 0 ? static_cast<size_t>(n) : 0), c.problem);
    EXPECT_EQ(readFileBytes(c.path), c.bytes);
  }
  EXPECT_EQ(namesIn(dir.file("closed")), std::vector<std::string>{"writable"});
  EXPECT_EQ(namesIn(dir.file("open")), std::vector<std::string>{"read-only"});
}

// Root replacing another user's file leaves it that user's file.
TEST(SupportReplacementFile, RootKeepsTheReplacedFilesOwner) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root may give a file to another user";
  const TempDir dir;
  const std::string target = dir.file("theirs");
  makeFile(target, "old");
  ASSERT_EQ(::chown(target.c_str(), 65534, 65534), 0);
  std::string problem;
  ASSERT_TRUE(replace(target, "new", problem)) << problem;
  struct stat status {};
  ASSERT_EQ(::stat(target.c_str(), &status), 0);
  EXPECT_EQ(status.st_uid, 65534u);
  EXPECT_EQ(status.st_gid, 65534u);
  EXPECT_EQ(readFileBytes(target), "new");
}

}  // namespace
