/*
 * Exercises named mappings on real shared-memory objects: a creator makes an object, peers open it
 * by name, and both reach its bytes through views or through writes at an offset. The tests also
 * look at the object itself, through /dev/shm or shm_open, so its mode, size and existence are
 * checked without relying on the mapping class. Where a test needs a leftover, foreign or
 * shortened object, it prepares one with plain system calls.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "platform/filemapping/FileMapping.h"
#include "platform/filemapping/FileMappingErrors.h"

namespace fm = platform::filemapping;

namespace {

class FileMappingTest : public ::testing::Test {
 protected:
  // Shared-memory names are machine-wide: keep each test's own.
  std::string name(const std::string& suffix) const { return "fmtest." + std::to_string(::getpid()) + "." + suffix; }
  // Linux shows shared-memory objects as files under /dev/shm. The object name already begins with
  // a slash, so joining the two strings gives the path.
  std::string shmPath(const std::string& mappingName) const {
    std::string object;
    EXPECT_EQ(fm::FileMapping::objectName(mappingName, object), 0);
    return "/dev/shm" + object;
  }
  // Uses EXPECT because ASSERT cannot be used in a function that returns a value; after a failure
  // the test goes on with whatever create left in the pointer.
  std::unique_ptr<fm::FileMapping> create(const std::string& mappingName, uint64_t size) {
    std::unique_ptr<fm::FileMapping> mapping;
    EXPECT_EQ(fm::FileMapping::create(mappingName, size, mapping), 0);
    return mapping;
  }
};

TEST_F(FileMappingTest, NamesBecomeObjectsOfThisUser) {
  const std::string prefix = "/vantel." + std::to_string(::geteuid()) + ".";
  // A backslash becomes %5C and a slash %2F, since a slash inside the name would not fit a single
  // shared-memory object. The 250 letters are too long even with the shortest prefix: "vantel.0."
  // adds 9 bytes, and 259 exceeds the 255 that Linux allows in a file name. A refused name leaves
  // the output string empty.
  struct Case {
    std::string name;
    int error;
    std::string object;
  } cases[] = {
      {"Lorvax_ShareMemory_42", 0, prefix + "Lorvax_ShareMemory_42"},
      {"Local\\a/b", 0, prefix + "Local%5Ca%2Fb"},
      {"", fm::kErrorInvalidName, ""},
      {std::string(250, 'n'), fm::kErrorInvalidName, ""},
  };
  for (const auto& c : cases) {
    std::string object;
    EXPECT_EQ(fm::FileMapping::objectName(c.name, object), c.error) << c.name;
    EXPECT_EQ(object, c.object);
  }
}

// The reader and its view are declared outside the inner block so that they outlive the writer,
// whose destruction at the end of the block removes the name.
TEST_F(FileMappingTest, TheCreatorsObjectIsPrivateSizedAndGoesWithIt) {
  const std::string n = name("life");
  std::unique_ptr<fm::FileMapping> reader;
  fm::MappedView readView;
  {
    auto writer = create(n, 5000);
    struct stat st {};
    ASSERT_EQ(::stat(shmPath(n).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, 5000);
    EXPECT_EQ(writer->size(), 5000u);
    fm::MappedView view = writer->map(true, 0, 5000);
    ASSERT_TRUE(view);
    std::memcpy(view.data(), "block", 5);

    ASSERT_EQ(fm::FileMapping::open(n, false, reader), 0);
    readView = reader->map(false, 0, 5000);
    ASSERT_TRUE(readView);
  }
  EXPECT_NE(::access(shmPath(n).c_str(), F_OK), 0) << "the creator unlinks the name";
  EXPECT_EQ(std::memcmp(readView.data(), "block", 5), 0) << "a peer keeps what it holds";
  std::unique_ptr<fm::FileMapping> late;
  EXPECT_EQ(fm::FileMapping::open(n, false, late), fm::kErrorFileNotFound);
}

// The leftover has 10 bytes and mode 0644, both different from what create must give, so reusing
// it unchanged would show up in the size or the mode.
TEST_F(FileMappingTest, CreatingReplacesALeftOverObjectOfOurs) {
  const std::string n = name("left");
  std::string object;
  ASSERT_EQ(fm::FileMapping::objectName(n, object), 0);
  int fd = ::shm_open(object.c_str(), O_RDWR | O_CREAT | O_EXCL, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::ftruncate(fd, 10), 0);
  ::close(fd);
  auto mapping = create(n, 300);
  ASSERT_TRUE(mapping);
  EXPECT_EQ(mapping->size(), 300u);
  struct stat st {};
  ASSERT_EQ(::stat(shmPath(n).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// Only root can hand an object to another user, so the test is skipped for everyone else. The
// object name still carries this user's id, which means that the refusal has to come from the
// object's owner and not from its name.
TEST_F(FileMappingTest, AnotherUsersObjectIsNeitherReplacedNorOpened) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to make an object of another user";
  const std::string n = name("foreign");
  std::string object;
  ASSERT_EQ(fm::FileMapping::objectName(n, object), 0);
  int fd = ::shm_open(object.c_str(), O_RDWR | O_CREAT | O_EXCL, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::ftruncate(fd, 10), 0);
  ASSERT_EQ(::fchown(fd, 65534, 65534), 0);
  ::close(fd);
  std::unique_ptr<fm::FileMapping> mapping;
  EXPECT_EQ(fm::FileMapping::create(n, 100, mapping), fm::kErrorAccessDenied);
  EXPECT_EQ(fm::FileMapping::open(n, false, mapping), fm::kErrorAccessDenied);
  EXPECT_FALSE(mapping);
  struct stat st {};
  // The 10 bytes set above must still be there: a create that resized the object before checking
  // its owner would leave 100.
  ASSERT_EQ(::stat(shmPath(n).c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 10) << "left as it was";
  ::shm_unlink(object.c_str());
}

TEST_F(FileMappingTest, ViewsAreCheckedAgainstTheObject) {
  const std::string n = name("views");
  auto writer = create(n, 100);
  std::unique_ptr<fm::FileMapping> reader;
  ASSERT_EQ(fm::FileMapping::open(n, false, reader), 0);
  // The object has 100 bytes and is opened read-only. Length 100 fits exactly and 101 is one too
  // many; offset 1 with length 10 would lie inside the object, yet it is refused, as mmap takes
  // only offsets that are multiples of the page size.
  struct Case {
    bool writable;
    uint64_t offset, length;
    int error;
  } cases[] = {
      {false, 0, 100, 0},
      {false, 0, 101, fm::kErrorInvalidParameter},  // beyond the object: no view, no fault later
      {false, 0, 0, fm::kErrorInvalidParameter},
      {false, 1, 10, fm::kErrorInvalidParameter},
      {false, 0, uint64_t{1} << 40, fm::kErrorInvalidParameter},
      {true, 0, 100, fm::kErrorAccessDenied},  // the reader opened it read-only
  };
  for (const auto& c : cases) {
    // Starts at a value that no case expects, so map has to store a result on success too, where 0
    // is wanted.
    int error = -1;
    fm::MappedView view = reader->map(c.writable, c.offset, c.length, &error);
    EXPECT_EQ(error, c.error) << c.length;
    EXPECT_EQ(static_cast<bool>(view), c.error == 0);
  }
  std::unique_ptr<fm::FileMapping> missing;
  EXPECT_EQ(fm::FileMapping::open(name("none"), false, missing), fm::kErrorFileNotFound);
  EXPECT_EQ(fm::FileMapping::create(name("empty"), 0, missing), fm::kErrorInvalidParameter);
}

// Writes through the object land where a view sees them, and stop at the
// object's present end: after the creator cuts it, a write past the cut is
// refused rather than faulting as a copy into the view would.
TEST_F(FileMappingTest, WritesThroughTheObjectStopAtItsPresentEnd) {
  const std::string n = name("writes");
  auto owner = create(n, 8192);
  std::unique_ptr<fm::FileMapping> writer, reader;
  ASSERT_EQ(fm::FileMapping::open(n, true, writer), 0);
  ASSERT_EQ(fm::FileMapping::open(n, false, reader), 0);
  fm::MappedView view = owner->map(false, 0, 8192);
  ASSERT_TRUE(view);
  const char text[] = "frame";
  // Bytes 8187 to 8191 are the last five of the object, so this write ends exactly at its end.
  EXPECT_EQ(writer->writeAt(8192 - 5, text, 5), 0);
  EXPECT_EQ(std::memcmp(static_cast<const char*>(view.data()) + 8192 - 5, text, 5), 0);
  // One byte further on, the write would end at 8193 and is refused as a whole.
  EXPECT_EQ(writer->writeAt(8192 - 4, text, 5), fm::kErrorInvalidParameter);
  EXPECT_EQ(writer->writeAt(uint64_t{1} << 62, text, 5), fm::kErrorInvalidParameter);
  EXPECT_EQ(reader->writeAt(0, text, 5), fm::kErrorAccessDenied);

  std::string object;
  ASSERT_EQ(fm::FileMapping::objectName(n, object), 0);
  const int fd = ::shm_open(object.c_str(), O_RDWR, 0);
  ASSERT_GE(fd, 0);
  // Shortens the object behind the writer's back, so the checks below pass only if the limit comes
  // from the object's current size and not from the 8192 bytes it had when opened.
  ASSERT_EQ(::ftruncate(fd, 4096), 0);
  EXPECT_EQ(writer->writeAt(4096, text, 5), fm::kErrorInvalidParameter);
  // 4091 + 5 = 4096, the new end, so this write still fits.
  EXPECT_EQ(writer->writeAt(4091, text, 5), 0);
  EXPECT_EQ(writer->size(), 4096u);  // a refused write does not grow it
  ::close(fd);
}

TEST_F(FileMappingTest, ANewObjectUnderTheNameIsSeenAndKeptByItsCreator) {
  const std::string n = name("grow");
  auto small = create(n, 100);
  std::unique_ptr<fm::FileMapping> reader;
  ASSERT_EQ(fm::FileMapping::open(n, false, reader), 0);
  EXPECT_TRUE(reader->stillNamed());
  // The earlier object lives on without a name while its holders keep it, so two objects exist
  // from here on and only the newer one can be opened.
  auto large = create(n, 400);  // the writer grows: a fresh object under the same name
  EXPECT_FALSE(reader->stillNamed());
  EXPECT_FALSE(small->stillNamed());
  // Destroying the first creator must not unlink the name, which now belongs to the larger object.
  small.reset();
  std::unique_ptr<fm::FileMapping> again;
  ASSERT_EQ(fm::FileMapping::open(n, false, again), 0) << "dropping the old object left the new name alone";
  EXPECT_EQ(again->size(), 400u);
}

}  // namespace
