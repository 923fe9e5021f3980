/*
 * Drives the registry through its public calls against a real store file, checking the returned
 * Status and, in several tests, the file itself: its line count, exact text or hard link count.
 * The store's place is worked out from environment variables, which are process-wide state, so the
 * fixture points it into a temporary folder before each test body and clears the variable
 * afterwards. Handles mostly come from openOrDie, which also creates the key unless told not to.
 */
#include "platform/registry/Registry.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/testing/TempDir.h"

namespace {

namespace fs = std::filesystem;
using platform::registry::deleteKey;
using platform::registry::RegistryKey;
using platform::registry::Status;

// Each test gets its own configuration folder.
class PlatformRegistry : public ::testing::Test {
 protected:
  void SetUp() override { setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1); }
  void TearDown() override { unsetenv("XDG_CONFIG_HOME"); }

  // EXPECT is used because ASSERT may only appear in a function returning void. A failed open is
  // recorded and the test runs on with whatever the key holds.
  static RegistryKey openOrDie(std::u16string_view path, bool create = true) {
    RegistryKey key;
    EXPECT_EQ(RegistryKey::open(path, create, &key), Status::Ok);
    return key;
  }

  // Reads the raw file past the API; a missing file yields an empty string.
  std::string storeText() const {
    std::ifstream in(platform::registry::storeFilePath());
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

  // Must stay declared before root_, whose initialiser calls dir_.path(): members are initialised
  // in declaration order.
  vantel::testing::TempDir dir_;
  fs::path root_ = dir_.path();
};

TEST_F(PlatformRegistry, ValuesPersistAndCompareWithoutCase) {
  RegistryKey key = openOrDie(u"SOFTWARE\\Hollund\\bugReport\\VantelPlayer");
  ASSERT_EQ(key.setString(u"InstallDir", u"/opt/vantel"), Status::Ok);
  ASSERT_EQ(key.setUInt32(u"Count", 0xFFFFFFFFu), Status::Ok);

  // A fresh handle, spelled in another case, sees the same values.
  RegistryKey again = openOrDie(u"software\\HOLLUND\\bugreport\\vantelplayer", false);
  std::u16string text;
  uint32_t number = 0;
  EXPECT_EQ(again.getString(u"installdir", &text), Status::Ok);
  EXPECT_EQ(text, u"/opt/vantel");
  EXPECT_EQ(again.getUInt32(u"COUNT", &number), Status::Ok);
  EXPECT_EQ(number, 0xFFFFFFFFu);
  // The first spelling is kept.
  EXPECT_EQ(again.path(), u"SOFTWARE\\Hollund\\bugReport\\VantelPlayer");

  // A set under another type replaces the value; a get of the wrong type says so.
  ASSERT_EQ(again.setUInt32(u"installDIR", 7), Status::Ok);
  // Read through the older handle, so a change made through another handle must show without
  // reopening.
  EXPECT_EQ(key.getString(u"InstallDir", &text), Status::WrongType);
  EXPECT_EQ(key.getUInt32(u"InstallDir", &number), Status::Ok);
  EXPECT_EQ(number, 7u);

  struct stat st {};
  ASSERT_EQ(stat(platform::registry::storeFilePath().parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(PlatformRegistry, MissingKeysAndValues) {
  RegistryKey key;
  EXPECT_EQ(RegistryKey::open(u"SOFTWARE\\Nothing", false, &key), Status::NotFound);
  // Nothing was created by the failed open.
  EXPECT_FALSE(fs::exists(platform::registry::storeFilePath()));

  key = openOrDie(u"SOFTWARE\\A\\B");
  std::u16string text;
  EXPECT_EQ(key.getString(u"absent", &text), Status::NotFound);
  EXPECT_EQ(key.deleteValue(u"absent"), Status::NotFound);
  // Creating a key creates its parents.
  RegistryKey parent;
  EXPECT_EQ(RegistryKey::open(u"SOFTWARE\\A", false, &parent), Status::Ok);
}

TEST_F(PlatformRegistry, DeleteValueAndKeyTree) {
  RegistryKey a = openOrDie(u"S\\A");
  RegistryKey ab = openOrDie(u"S\\A\\B");
  RegistryKey abc = openOrDie(u"S\\AB");  // a sibling that merely shares the prefix
  ASSERT_EQ(a.setString(u"x", u"1"), Status::Ok);
  ASSERT_EQ(a.setString(u"y", u"2"), Status::Ok);
  ASSERT_EQ(ab.setString(u"z", u"3"), Status::Ok);
  ASSERT_EQ(abc.setString(u"w", u"4"), Status::Ok);

  ASSERT_EQ(a.deleteValue(u"X"), Status::Ok);
  std::u16string text;
  EXPECT_EQ(a.getString(u"x", &text), Status::NotFound);
  EXPECT_EQ(a.getString(u"y", &text), Status::Ok);

  // Takes S\A and S\A\B but not S\AB: a descendant has to match the path up to a separator, not
  // just its leading characters.
  ASSERT_EQ(deleteKey(u"s\\a"), Status::Ok);
  RegistryKey probe;
  EXPECT_EQ(RegistryKey::open(u"S\\A", false, &probe), Status::NotFound);
  EXPECT_EQ(RegistryKey::open(u"S\\A\\B", false, &probe), Status::NotFound);
  EXPECT_EQ(abc.getString(u"w", &text), Status::Ok);
  EXPECT_EQ(deleteKey(u"S\\A"), Status::NotFound);
  // A handle whose key was deleted does not bring it back.
  EXPECT_EQ(a.setString(u"x", u"again"), Status::NotFound);
  EXPECT_EQ(RegistryKey::open(u"S\\A", false, &probe), Status::NotFound);
}

TEST_F(PlatformRegistry, AwkwardTextRoundTrips) {
  RegistryKey key = openOrDie(u"\\SOFTWARE\\Odd=%Key\\");  // outer separators are dropped
  EXPECT_EQ(key.path(), u"SOFTWARE\\Odd=%Key");
  // Empty text, characters a line-based format could trip over, non-ASCII text including a
  // character that needs a surrogate pair in UTF-16, and backslashes.
  const std::u16string texts[] = {
      u"",
      u"a=b%41\r\nnext line\ttab",
      u"\u5D29\u6E83 \U0001F600",
      u"C:\\Program Files\\x",
  };
  int i = 0;
  for (const auto& text : texts) {
    // Gives a distinct name per round, name=0% to name=3%, each ending in a newline, so no text
    // overwrites another.
    const std::u16string name = u"name=" + std::u16string(1, static_cast<char16_t>(u'0' + i++)) + u"%\n";
    ASSERT_EQ(key.setString(name, text), Status::Ok);
    std::u16string back;
    ASSERT_EQ(key.getString(name, &back), Status::Ok);
    EXPECT_EQ(back, text);
  }
  ASSERT_EQ(key.setString(u"", u"default value"), Status::Ok);
  std::u16string back;
  ASSERT_EQ(openOrDie(u"software\\odd=%key", false).getString(u"", &back), Status::Ok);
  EXPECT_EQ(back, u"default value");
  // One record per line whatever the text holds.
  const std::string text = storeText();
  // One header line, two keys (SOFTWARE, created as the parent, and the one below it) and five
  // values (four from the loop and the unnamed one) make 8 lines.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1 + 2 + 5);
}

TEST_F(PlatformRegistry, BadArgumentsAreRefused) {
  RegistryKey key;
  // A high surrogate with no low one after it is invalid UTF-16 and has no UTF-8 form.
  const std::u16string lone(1, static_cast<char16_t>(0xD800));
  // In order: empty, separators only, an empty inner component, an invalid component.
  for (const std::u16string& path : {std::u16string(u""), std::u16string(u"\\\\"), std::u16string(u"A\\\\B"),
                                     u"A\\" + lone}) {
    EXPECT_EQ(RegistryKey::open(path, true, &key), Status::InvalidArgument);
  }
  key = openOrDie(u"K");
  EXPECT_EQ(key.setString(u"v", lone), Status::InvalidArgument);
  EXPECT_EQ(key.setString(lone, u"v"), Status::InvalidArgument);
  EXPECT_EQ(RegistryKey().setString(u"v", u"x"), Status::InvalidArgument);  // never opened
}

TEST_F(PlatformRegistry, DamagedStoreIsReportedAndLeftAlone) {
  // Creates the store's folder, which the ofstream below could not do itself.
  openOrDie(u"K");
  const fs::path file = platform::registry::storeFilePath();
  // The header and key line are intact and only the last record is broken, yet the whole store has
  // to be refused. The write sits in its own block so that the stream is closed before the store
  // is read.
  const std::string damaged = "vantel-registry 1\nkey K\nstr half a record";
  { std::ofstream(file) << damaged; }
  RegistryKey key;
  EXPECT_EQ(RegistryKey::open(u"K", false, &key), Status::IoError);
  // A create must fail as well: writing a fresh store here would destroy the records still
  // readable in the damaged one.
  EXPECT_EQ(RegistryKey::open(u"K2", true, &key), Status::IoError);
  EXPECT_EQ(storeText(), damaged);
}

// The file is replaced only when something changed: opening an existing key
// or storing the value it holds leaves it alone. A second link to the file
// tells: a replaced file no longer shares it.
TEST_F(PlatformRegistry, UnchangedStoreIsNotRewritten) {
  RegistryKey key = openOrDie(u"SOFTWARE\\Hollund\\bugReport\\P");
  ASSERT_EQ(key.setString(u"InstallDir", u"/opt/v"), Status::Ok);
  const fs::path file = platform::registry::storeFilePath();
  // Raises the file's link count to 2. A replacement is a new file put under the old name, so its
  // count is 1, while the witness keeps the old content.
  fs::create_hard_link(file, root_ / "witness");
  openOrDie(u"software\\hollund\\bugreport\\p");
  EXPECT_EQ(key.setString(u"installdir", u"/opt/v"), Status::Ok);
  EXPECT_EQ(fs::hard_link_count(file), 2u);

  ASSERT_EQ(key.setString(u"InstallDir", u"/opt/w"), Status::Ok);
  EXPECT_EQ(fs::hard_link_count(file), 1u);
  std::u16string back;
  ASSERT_EQ(key.getString(u"InstallDir", &back), Status::Ok);
  EXPECT_EQ(back, u"/opt/w");
}

TEST_F(PlatformRegistry, StoreLocation) {
  EXPECT_EQ(platform::registry::storeFilePath(), root_ / "config" / "vantel" / "registry");
  // Without an absolute XDG_CONFIG_HOME the store is under ~/.config.
  const char* oldHome = std::getenv("HOME");
  // Copied because the setenv call below may invalidate the pointer from getenv.
  const std::string savedHome = oldHome ? oldHome : "";
  setenv("HOME", root_.c_str(), 1);
  setenv("XDG_CONFIG_HOME", "relative/dir", 1);
  EXPECT_EQ(platform::registry::storeFilePath(), root_ / ".config" / "vantel" / "registry");
  unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(platform::registry::storeFilePath(), root_ / ".config" / "vantel" / "registry");
  if (oldHome) setenv("HOME", savedHome.c_str(), 1); else unsetenv("HOME");
}

// Several processes writing at once lose none of each other's values.
TEST_F(PlatformRegistry, ConcurrentWritersFromSeveralProcesses) {
  constexpr int kProcesses = 4;
  constexpr int kValuesEach = 25;
  // Made before the fork, since the children open it with create false.
  openOrDie(u"Shared");
  pid_t children[kProcesses];
  for (int p = 0; p < kProcesses; ++p) {
    children[p] = fork();
    ASSERT_GE(children[p], 0);
    if (children[p] == 0) {
      // The child leaves through _exit so that it neither carries on with the test run nor runs
      // destructors, which could remove the folder the other processes are using. Code 2 marks a
      // failed open, 3 a failed write.
      RegistryKey key;
      if (RegistryKey::open(u"Shared", false, &key) != Status::Ok) _exit(2);
      for (int v = 0; v < kValuesEach; ++v) {
        const std::string name = "p" + std::to_string(p) + "v" + std::to_string(v);
        // Numbers are unique per process and index, for instance p3v24 holds 3024, so a mixed-up
        // write shows as a wrong number and a lost one as NotFound.
        if (key.setUInt32(std::u16string(name.begin(), name.end()), static_cast<uint32_t>(p * 1000 + v)) !=
            Status::Ok) {
          _exit(3);
        }
      }
      _exit(0);
    }
  }
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  RegistryKey key = openOrDie(u"Shared", false);
  for (int p = 0; p < kProcesses; ++p) {
    for (int v = 0; v < kValuesEach; ++v) {
      const std::string name = "p" + std::to_string(p) + "v" + std::to_string(v);
      uint32_t number = 0;
      ASSERT_EQ(key.getUInt32(std::u16string(name.begin(), name.end()), &number), Status::Ok) << name;
      EXPECT_EQ(number, static_cast<uint32_t>(p * 1000 + v));
    }
  }
}

}  // namespace
