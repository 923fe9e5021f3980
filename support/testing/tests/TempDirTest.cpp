/*
 * Checks temporary folders through the file system: where they are made, with what name and mode,
 * and what is left once they are destroyed. Inner blocks end the life of the folders under test,
 * so paths needed afterwards are copied out first. TMPDIR is shared by the whole process and is
 * changed only through a scope object that puts it back.
 */
#include "support/testing/TempDir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>

namespace {

namespace fs = std::filesystem;
using vantel::testing::TempDir;

// lstat reports on a link itself, not its target. The mask drops the file type bits, so a folder's
// 040700 gives 0700; a failed lstat leaves the zeroed struct and returns 0.
unsigned modeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

// Sets TMPDIR for the scope.
class TmpdirScope {
 public:
  explicit TmpdirScope(const std::string& value) {
    // Copied before setenv, which may invalidate the pointer getenv returned.
    if (const char* old = std::getenv("TMPDIR")) old_ = old;
    setenv("TMPDIR", value.c_str(), 1);
  }
  ~TmpdirScope() {
    if (old_) setenv("TMPDIR", old_->c_str(), 1);
    else unsetenv("TMPDIR");
  }

 private:
  // No value means TMPDIR was unset, which the destructor restores as unset, not as empty.
  std::optional<std::string> old_;
};

TEST(TempDir, FreshPrivateFoldersWhereAsked) {
  TempDir outer;
  TempDir other;
  std::string first;
  {
    TmpdirScope scope(outer.path());
    TempDir a;
    TempDir b("my-prefix.");
    // An explicit parent wins over the TMPDIR set above.
    TempDir c("short-", other.path());
    first = a.path();
    EXPECT_NE(a.path(), b.path());
    EXPECT_EQ(a.path().rfind(outer.path() + "/vantel-test-", 0), 0u) << a.path();
    EXPECT_EQ(b.path().rfind(outer.path() + "/my-prefix.", 0), 0u) << b.path();
    EXPECT_EQ(c.path().rfind(other.path() + "/short-", 0), 0u) << c.path();
    for (const TempDir* d : {&a, &b, &c}) {
      EXPECT_TRUE(fs::is_directory(d->path()));
      EXPECT_EQ(modeOf(d->path()), 0700u);
      EXPECT_TRUE(fs::is_empty(d->path()));
    }
    EXPECT_EQ(a.file("x.txt"), a.path() + "/x.txt");
  }
  EXPECT_FALSE(fs::exists(first));
  EXPECT_TRUE(fs::is_empty(outer.path())) << "every folder went away";
  EXPECT_TRUE(fs::is_empty(other.path()));
  {
    TmpdirScope empty("");
    TempDir d;
    EXPECT_EQ(d.path().rfind("/tmp/vantel-test-", 0), 0u) << "an empty TMPDIR means /tmp";
  }
}

// What a test left behind goes too, even without write or search permission;
// what a symbolic link points to outside stays.
TEST(TempDir, RemovesEverythingInsideButNothingOutside) {
  TempDir outside;
  std::ofstream(outside.file("keep.txt")) << "keep";
  std::string path;
  {
    TempDir d;
    path = d.path();
    fs::create_directories(d.file("a/b/c"));
    std::ofstream(d.file("a/b/c/file")) << "x";
    std::ofstream(d.file("a/file")) << "y";
    fs::create_directory(d.file("locked"));
    std::ofstream(d.file("locked/file")) << "z";
    fs::create_directory_symlink(outside.path(), d.file("a/link"));
    // Without write permission on a/b, its subfolder c cannot be removed until the mode is
    // changed. Root is not held back by these modes.
    fs::permissions(d.file("a/b"), fs::perms::owner_read | fs::perms::owner_exec);
    fs::permissions(d.file("locked"), fs::perms::none);
    fs::permissions(d.path(), fs::perms::owner_read | fs::perms::owner_exec);
  }
  EXPECT_FALSE(fs::exists(path));
  EXPECT_TRUE(fs::exists(outside.file("keep.txt")));
  EXPECT_EQ(modeOf(outside.path()), 0700u);
}

TEST(TempDir, AFolderThatCannotBeMadeThrows) {
  TempDir d;
  EXPECT_THROW(TempDir("x-", d.file("missing")), std::runtime_error);
  // The temporary stream closes at once, leaving an empty regular file where a parent folder is
  // expected.
  std::ofstream(d.file("plain")) << "";
  EXPECT_THROW(TempDir("x-", d.file("plain")), std::runtime_error);
}

}  // namespace
