/*
 * Checks how the runtime folder is chosen, created and vetted, and how names become file and
 * socket paths inside it. The fixture points VANTEL_RUNTIME_DIR at a folder that does not exist
 * yet, below a fresh temporary one, so each test decides what the library finds there. The guards
 * put the process environment back afterwards, because it is shared with the tests that run next
 * in the same process. Name escaping needs no folder and is tested without the fixture.
 */
#include "platform/runtime/RuntimeDir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "support/testing/TempDir.h"

namespace rt = platform::runtime;
namespace fs = std::filesystem;

namespace {

// Restores an environment variable when the test ends.
class EnvGuard {
 public:
  // The value is copied, since a later setenv may invalidate the pointer getenv returned. An empty
  // optional means the variable was not set, which differs from set but empty.
  explicit EnvGuard(const char* name) : name_(name) {
    if (const char* v = std::getenv(name)) old_ = v;
  }
  ~EnvGuard() {
    if (old_) ::setenv(name_, old_->c_str(), 1);
    else ::unsetenv(name_);
  }
  void set(const std::string& v) { ::setenv(name_, v.c_str(), 1); }
  void unset() { ::unsetenv(name_); }

 private:
  // Not copied: the name must outlive the guard, as the string literals used here do.
  const char* name_;
  std::optional<std::string> old_;
};

// Members are built in declaration order: root_ needs base_, which needs dir_. Destruction runs
// backwards, so the environment is restored last.
class RuntimeDirTest : public ::testing::Test {
 protected:
  void SetUp() override { env_.set(root_); }
  // lstat does not follow links, so a link would report its own mode. The mask drops the file type
  // but keeps the setuid, setgid and sticky bits, so a stray one fails the comparison too.
  static unsigned modeOf(const std::string& p) {
    struct stat st{};
    EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
    return st.st_mode & 07777;
  }
  EnvGuard env_{"VANTEL_RUNTIME_DIR"};
  // In /tmp whatever TMPDIR says, as the runtime folder would be: short.
  vantel::testing::TempDir dir_{"vantel-rt-test-", "/tmp"};
  std::string base_ = dir_.path();
  std::string root_ = base_ + "/rt";
};

TEST_F(RuntimeDirTest, RootFollowsTheEnvironmentInOrder) {
  EnvGuard xdg("XDG_RUNTIME_DIR");
  xdg.set("/run/user/4242");
  EXPECT_EQ(rt::rootPath(), root_);
  env_.set("");  // an empty value counts as unset
  EXPECT_EQ(rt::rootPath(), "/run/user/4242/vantel");
  env_.unset();
  xdg.unset();
  EXPECT_EQ(rt::rootPath(), "/tmp/vantel-" + std::to_string(::geteuid()));
  // Trailing slashes are stripped, so paths built from the root hold no doubled ones.
  env_.set(root_ + "///");
  EXPECT_EQ(rt::rootPath(), root_);
}

TEST_F(RuntimeDirTest, CreatesPrivateFoldersWhateverTheUmask) {
  // With a umask of 0 nothing is masked out, so the 0700 checked below must come from the library
  // itself.
  mode_t old = ::umask(0);
  std::string kind = rt::kindDir("ncalrpc");
  ::umask(old);
  EXPECT_EQ(kind, root_ + "/ncalrpc");
  EXPECT_EQ(modeOf(root_), 0700u);
  EXPECT_EQ(modeOf(kind), 0700u);
  // A second call finds both and accepts them.
  EXPECT_EQ(rt::kindDir("ncalrpc"), kind);
}

TEST_F(RuntimeDirTest, RefusesFoldersOthersCouldReach) {
  ASSERT_EQ(::mkdir(root_.c_str(), 0755), 0);
  ::chmod(root_.c_str(), 0755);
  try {
    rt::rootDir();
    FAIL() << "a 0755 folder was accepted";
  } catch (const rt::RuntimeError& e) {
    EXPECT_NE(std::string(e.what()).find("mode 0755, expected 0700"), std::string::npos) << e.what();
  }
  EXPECT_EQ(modeOf(root_), 0755u) << "an existing folder must not be changed";

  // A link to a good folder is refused too: the path itself must be the folder.
  ASSERT_EQ(::chmod(root_.c_str(), 0700), 0);
  std::string link = base_ + "/link";
  ASSERT_EQ(::symlink(root_.c_str(), link.c_str()), 0);
  env_.set(link);
  EXPECT_THROW(rt::rootDir(), rt::RuntimeError);

  // So is a plain file.
  std::string file = base_ + "/file";
  FILE* f = std::fopen(file.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  env_.set(file);
  EXPECT_THROW(rt::rootDir(), rt::RuntimeError);

  // A bad kind folder inside a good root fails the same way.
  env_.set(root_);
  std::string pipe = root_ + "/pipe";
  ASSERT_EQ(::mkdir(pipe.c_str(), 0700), 0);
  // mkdir's mode passes through the umask, which could remove the group bits; chmod sets them
  // regardless.
  ASSERT_EQ(::chmod(pipe.c_str(), 0770), 0);
  EXPECT_THROW(rt::kindDir("pipe"), rt::RuntimeError);
}

TEST_F(RuntimeDirTest, RefusesAFolderOfAnotherUser) {
  // Only root may chown a folder to another uid, so other users skip the test.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a folder away";
  ASSERT_EQ(::mkdir(root_.c_str(), 0700), 0);
  ASSERT_EQ(::chown(root_.c_str(), 65534, 65534), 0);
  try {
    rt::rootDir();
    FAIL() << "a foreign folder was accepted";
  } catch (const rt::RuntimeError& e) {
    EXPECT_NE(std::string(e.what()).find("belongs to uid 65534"), std::string::npos) << e.what();
  }
}

TEST_F(RuntimeDirTest, MissingParentIsAClearError) {
  env_.set(base_ + "/no/such/parent");
  EXPECT_THROW(rt::rootDir(), rt::RuntimeError);
}

// Separators, NUL and the whole names "." and ".." are escaped; a dot elsewhere, a percent sign
// and UTF-8 bytes pass unchanged.
TEST(RuntimeNameTest, EscapesOnlyWhatAFileNameCannotHold) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"vantel_1234", "vantel_1234"},
      {"player_1_2", "player_1_2"},
      {"a/b", "a%2Fb"},
      {"\\\\.\\pipe\\x", "%5C%5C.%5Cpipe%5Cx"},
      {std::string("a\0b", 3), "a%00b"},
      {".", "%2E"},
      {"..", "%2E%2E"},
      {"...", "..."},
      {".hidden", ".hidden"},
      {"100%", "100%"},
      {"%2F", "%2F"},
      {"sp ace\t\xe4\xb8\xad", "sp ace\t\xe4\xb8\xad"},
  };
  for (const auto& c : cases) EXPECT_EQ(rt::escapeName(c.in), c.out) << c.in;
}

TEST(RuntimeNameTest, TooLongOrEmptyNamesAreErrorsNotCuts) {
  EXPECT_THROW(rt::escapeName(""), rt::RuntimeError);
  EXPECT_EQ(rt::escapeName(std::string(255, 'n')).size(), 255u);
  EXPECT_THROW(rt::escapeName(std::string(256, 'n')), rt::RuntimeError);
  // Escaping counts: 85 slashes fit (255 bytes), 86 do not.
  EXPECT_EQ(rt::escapeName(std::string(85, '/')).size(), 255u);
  EXPECT_THROW(rt::escapeName(std::string(86, '/')), rt::RuntimeError);
}

TEST_F(RuntimeDirTest, SocketPathsUpToTheSystemLimit) {
  const std::string dir = root_ + "/ncalrpc/";
  ASSERT_LT(dir.size(), rt::kMaxSocketPath);
  // The limit is 107 bytes, so room stays far below the 255 of a single name and the errors here
  // come from the path length. An escaped slash takes three bytes: room - 2 letters plus "%2F" is
  // one byte too many.
  const size_t room = rt::kMaxSocketPath - dir.size();
  EXPECT_EQ(rt::socketPath("ncalrpc", std::string(room, 'e')), dir + std::string(room, 'e'));
  EXPECT_EQ(rt::socketPath("ncalrpc", std::string(room, 'e')).size(), 107u);
  EXPECT_THROW(rt::socketPath("ncalrpc", std::string(room + 1, 'e')), rt::RuntimeError);
  // Escapes count towards the limit as well.
  EXPECT_THROW(rt::socketPath("ncalrpc", std::string(room - 2, 'e') + "/"), rt::RuntimeError);
  // Plain files only have the per-name limit.
  EXPECT_EQ(rt::filePath("windows", "7.info"), root_ + "/windows/7.info");
}

}  // namespace
