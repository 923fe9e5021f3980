/*
 * Checks name lookup, reading and entry information on packages built in memory. Most tests fill a
 * PackageImage, change its fields, lay out the bytes and hand them to Opened, then compare what
 * the library reads with the contents they put in. Changes have to come before bytes() to reach
 * the package, and a change of the default chunk before addFile, which already packs with it. The
 * hash test needs no package and calls HashFileName directly.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/toolkit/package/IPackage.h"
#include "ui/toolkit/package/PackageFormat.h"
#include "ui/toolkit/package/testing/PackageImage.h"

using zp::testing::PackageImage;
using Mode = PackageImage::Mode;

namespace {

// Contents that compress, different in every chunk.
std::string text(size_t size, int seed = 0) {
  std::string out;
  // The seed shifts every number, so files of equal size differ, and bytes from the wrong file or
  // chunk show up as a mismatch.
  for (size_t i = 0; out.size() < size; ++i) out += "line " + std::to_string(i * 7 + seed) + " of the skin file\n";
  out.resize(size);
  return out;
}

// A package kept with the bytes it reads.
struct Opened {
  // Declared before the package because members are built in this order: the package is given a
  // pointer into this string, not into the constructor's argument. Destruction runs the other way,
  // so the bytes outlive the package.
  std::string bytes;
  std::unique_ptr<zp::IPackage> package;
  explicit Opened(std::string b) : bytes(std::move(b)), package(zp::OpenMemoryPackage(bytes.data(), bytes.size())) {}
};

// The whole readable contents of a file, or "<null>" when it does not open.
std::string readAll(zp::IPackage& package, std::u16string_view name) {
  zp::IReadFile* file = package.OpenFile(name);
  if (!file) return "<null>";
  std::string out(file->GetSize(), '\0');
  const uint32_t got = file->Read(out.data(), file->GetSize());
  package.CloseFile(file);
  // Cut to what was really read, so a short read gives a shorter string instead of one padded with
  // zeros.
  out.resize(got);
  return out;
}

}  // namespace

TEST(ZpHash, NamesHashOverUtf16UnitsIgnoringAsciiCaseAndSeparators) {
  EXPECT_EQ(zp::HashFileName(u""), 0u);
  EXPECT_EQ(zp::HashFileName(u"a"), 97u);
  // Each unit is added after multiplying by 131, so "ab" gives 97 * 131 + 98 = 12805.
  EXPECT_EQ(zp::HashFileName(u"ab"), 97u * 131 + 98);
  EXPECT_EQ(zp::HashFileName(u"A\\B"), zp::HashFileName(u"a/b"));
  EXPECT_NE(zp::HashFileName(u"É"), zp::HashFileName(u"é"));
  EXPECT_NE(zp::HashFileName(u"/a"), zp::HashFileName(u"a"));  // nothing trimmed
  uint64_t wrapped = 0;
  // Twenty steps go far beyond 64 bits; unsigned arithmetic wraps, and the library must wrap the
  // same way.
  for (int i = 0; i < 20; ++i) wrapped = wrapped * 131 + 'z';
  EXPECT_EQ(zp::HashFileName(u"zzzzzzzzzzzzzzzzzzzz"), wrapped);  // modulo 2^64
}

TEST(ZpReader, NamesAreFoundIgnoringAsciiCaseAndSeparatorsOnly) {
  PackageImage image;
  image.addFile(u"dialog/confirmdialog.xml", "<Window/>", Mode::kStored);
  image.addFile(u"théme/é.xml", "accent", Mode::kStored);
  Opened opened(image.bytes());
  ASSERT_TRUE(opened.package);
  struct Case {
    std::u16string name;
    bool found;
  };
  // The two accented letters differ by 0x20, just as ASCII cases do, so folding by that bit
  // without a range check would wrongly match them. A doubled or leading separator and a trailing
  // space count as part of the name.
  const Case cases[] = {
      {u"dialog/confirmdialog.xml", true},
      {u"Dialog\\ConfirmDialog.XML", true},
      {u"DIALOG/CONFIRMDIALOG.xml", true},
      {u"dialog//confirmdialog.xml", false},
      {u"/dialog/confirmdialog.xml", false},
      {u"dialog/confirmdialog.xml ", false},
      {u"THéME/é.XML", true},
      {u"THÉME/é.xml", false},
      {u"théme/É.xml", false},  // only ASCII letters fold
  };
  for (const Case& c : cases) {
    EXPECT_EQ(opened.package->HasFile(c.name), c.found);
    // Lookup and opening are checked separately, since both must agree on which names exist.
    EXPECT_EQ(readAll(*opened.package, c.name) != "<null>", c.found);
  }
  EXPECT_EQ(readAll(*opened.package, u"Dialog\\ConfirmDialog.xml"), "<Window/>");
}

TEST(ZpReader, HeaderVariantsThatOpenAndThatDoNot) {
  struct Case {
    const char* what;
    // Runs before the files are added, so a changed default chunk is also the one they are packed
    // with.
    void (*edit)(PackageImage&);
    bool opens;
  };
  const Case cases[] = {
      {"as written", [](PackageImage&) {}, true},
      {"another version", [](PackageImage& p) { p.version = "2000"; }, true},
      {"entry size 0 means 48", [](PackageImage& p) { p.entrySize = 0; }, true},
      {"entry size 64 with user data", [](PackageImage& p) { p.entrySize = 64; }, true},
      {"entry size 47", [](PackageImage& p) { p.entrySize = 47; }, false},
      {"default chunk 4096", [](PackageImage& p) { p.defaultChunk = 4096; }, true},
      {"default chunk 4095", [](PackageImage& p) { p.defaultChunk = 4095; }, false},
      {"raw tables", [](PackageImage& p) { p.compressTables = false; }, true},
      {"raw entry table one byte short: read as zlib",
       [](PackageImage& p) {
         p.compressTables = false;
         // Two raw entries take 96 bytes. A stored size of 95 no longer equals the plain size, so
         // the table is taken for a zlib stream, and it does not inflate.
         p.entryTableStored = 2 * 48 - 1;
       },
       false},
      {"no name table", [](PackageImage& p) { p.nameTableStored = 0; }, false},
  };
  for (const Case& c : cases) {
    PackageImage image;
    c.edit(image);
    image.addFile(u"one", "first", Mode::kStored);
    // With the default chunk at 4096 this file has two chunks and a chunk table; with the image's
    // usual 262144 it has one chunk and no table.
    image.addFile(u"two", text(5000), Mode::kCompressed);
    // A zero entry size is read as 48: lay the records out at 48.
    const uint32_t written = image.entrySize;
    if (written == 0) image.entrySize = 48;
    std::string bytes = image.bytes();
    // Patched afterwards at header offset 52, because bytes() with an entry size of 0 would write
    // records of no length.
    if (written == 0) zp::testing::writeU32(bytes, 52, 0);
    Opened opened(bytes);
    EXPECT_EQ(opened.package != nullptr, c.opens) << c.what;
    if (!opened.package) continue;
    EXPECT_EQ(readAll(*opened.package, u"one"), "first") << c.what;
    EXPECT_EQ(readAll(*opened.package, u"two"), text(5000)) << c.what;
    EXPECT_TRUE(opened.package->IsReadOnly());
    EXPECT_EQ(opened.package->GetPackageFileName(), u"");
  }
  // An empty package: no entries, both tables at 128 with no bytes.
  PackageImage empty;
  Opened opened(empty.bytes());
  ASSERT_TRUE(opened.package);
  EXPECT_EQ(opened.package->GetFileCount(), 0u);
  EXPECT_FALSE(opened.package->HasFile(u""));
  EXPECT_EQ(opened.package->OpenFile(u"x"), nullptr);
  // With no entries even index 0 is out of range, and the outputs may all be null.
  EXPECT_FALSE(opened.package->GetFileInfoByIndex(0, nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr));
}

// Reads of every kind of file, at every place that matters: chunk borders,
// partial reads through the caches, a whole read straight into the buffer.
TEST(ZpReader, StoredSingleChunkAndMultiChunkFilesReadBack) {
  constexpr uint32_t kChunk = 4096;
  PackageImage image;
  image.defaultChunk = kChunk;
  // An exact multiple of the chunk size, so there is no short last chunk; the 10240 bytes below
  // end in one of 2048.
  const std::string twoChunks = text(2 * kChunk, 1);
  const std::string tenK = text(10240, 2);
  const std::string single = text(3000, 3);
  image.addFile(u"two", twoChunks, Mode::kCompressed);
  image.addFile(u"ten", tenK, Mode::kCompressed);
  image.addFile(u"single", single, Mode::kCompressed);
  image.addFile(u"stored", tenK, Mode::kStored);
  // Flagged compressed, yet without chunks or stored bytes; it must still open and read as empty.
  image.addFile(u"empty", "", Mode::kCompressed);
  // The entry's own chunk size must win over the header's: this file is cut at 8192, not at 4096.
  image.addFile(u"ownchunk", tenK, Mode::kCompressed, 8192);
  Opened opened(image.bytes());
  ASSERT_TRUE(opened.package);
  zp::IPackage& p = *opened.package;
  EXPECT_EQ(readAll(p, u"two"), twoChunks);
  EXPECT_EQ(readAll(p, u"ten"), tenK);
  EXPECT_EQ(readAll(p, u"single"), single);
  EXPECT_EQ(readAll(p, u"stored"), tenK);
  EXPECT_EQ(readAll(p, u"empty"), "");
  EXPECT_EQ(readAll(p, u"ownchunk"), tenK);

  struct Case {
    const char16_t* name;
    uint32_t position;
    uint32_t count;
  };
  // Reads of 10 at 4090 and 8190 cross chunk borders, and 4096 bytes at 4096 are exactly the
  // middle chunk. 10238 bytes at 1 take part of the first and last chunks with a whole one
  // between. At 10235, and at 2995 in the single chunk, only 5 bytes are left.
  const Case cases[] = {
      {u"ten", 100, 10},     {u"ten", 4090, 10},    {u"ten", 8190, 10},      {u"ten", 10235, 10},
      {u"ten", 0, 10240},    {u"ten", 4096, 4096},  {u"ten", 1, 10238},      {u"single", 7, 10},
      {u"single", 2995, 10}, {u"stored", 4090, 10}, {u"ownchunk", 8190, 10}, {u"two", 4095, 2},
  };
  for (const Case& c : cases) {
    const std::string& whole = std::u16string(c.name) == u"single" ? single
                               : std::u16string(c.name) == u"two"  ? twoChunks
                                                                   : tenK;
    zp::IReadFile* file = p.OpenFile(c.name);
    ASSERT_NE(file, nullptr);
    file->Seek(c.position);
    std::string got(c.count, '\0');
    const uint32_t n = file->Read(got.data(), c.count);
    // substr stops at the end of the contents, so its length is also the expected count of a read
    // that runs out.
    const std::string expected = whole.substr(c.position, c.count);
    EXPECT_EQ(n, expected.size());
    got.resize(n);
    // The first three units are enough to tell the names apart, and no name in the table is
    // shorter.
    EXPECT_EQ(got, expected) << std::string(c.name, c.name + 3) << " at " << c.position;
    EXPECT_EQ(file->Tell(), c.position + n);
    // Reading on from there through the caches gives the rest.
    std::string rest(whole.size(), '\0');
    // Asks for more than is left: after 10 bytes at 100 the position is 110, and 10130 bytes must
    // follow.
    rest.resize(file->Read(rest.data(), static_cast<uint32_t>(rest.size())));
    EXPECT_EQ(rest, whole.substr(c.position + n));
    p.CloseFile(file);
  }
  // Seeking past the end puts the position at the readable size.
  zp::IReadFile* file = p.OpenFile(u"ten");
  file->Seek(20000);
  EXPECT_EQ(file->Tell(), 10240u);
  char byte;
  // At the end a read answers 0 and the position stays usable.
  EXPECT_EQ(file->Read(&byte, 1), 0u);
  EXPECT_EQ(file->GetSize(), 10240u);
  EXPECT_EQ(file->GetAvailableSize(), 10240u);
  EXPECT_EQ(file->GetFlags(), zp::kFlagCompressed);
  p.CloseFile(file);
}

TEST(ZpReader, CompressedEntriesWithoutBytesOrWithoutTheirChunkTable) {
  constexpr uint32_t kChunk = 4096;
  PackageImage image;
  image.defaultChunk = kChunk;
  const size_t nothing = image.addFile(u"nothing", text(100), Mode::kCompressed);
  // Only the entry changes; the packed bytes remain in the data with nothing pointing at them.
  image.entries[nothing].stored = 0;  // no stored bytes: nothing to read, whatever the size says
  const size_t partial = image.addFile(u"partial", text(3 * kChunk), Mode::kCompressed);
  const size_t cut = image.addFile(u"cut", text(3 * kChunk), Mode::kCompressed);
  image.entries[cut].available = 11;  // below its 12-byte chunk table
  Opened opened(image.bytes());
  ASSERT_TRUE(opened.package);
  zp::IReadFile* file = opened.package->OpenFile(u"nothing");
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->GetSize(), 0u);
  opened.package->CloseFile(file);
  EXPECT_EQ(opened.package->OpenFile(u"cut"), nullptr);
  // Available size of a compressed file: complete chunks only.
  const uint32_t stored = image.entries[partial].stored;
  struct Case {
    uint32_t available;
    uint32_t expected;
  };
  // The second value of the chunk table is where the second chunk starts, and so where the first
  // one ends; the third value ends the second chunk in the same way.
  const uint32_t second =
      zp::testing::readU32(image.data, static_cast<size_t>(image.entries[partial].dataOffset - 128) + 4);
  const uint32_t third =
      zp::testing::readU32(image.data, static_cast<size_t>(image.entries[partial].dataOffset - 128) + 8);
  // A chunk before the last counts only once the available bytes go beyond its end: at exactly
  // `second` nothing is readable, one byte more gives 4096. The last chunk counts when everything
  // stored is available. 12 bytes cover just the chunk table.
  const Case cases[] = {{stored, 3 * kChunk}, {12, 0}, {second, 0}, {second + 1, kChunk}, {third + 1, 2 * kChunk}};
  for (const Case& c : cases) {
    // A copy for each case, so the sizes taken from the image above stay valid.
    PackageImage edited = image;
    edited.entries[partial].available = c.available;
    Opened reopened(edited.bytes());
    zp::IReadFile* f = reopened.package->OpenFile(u"partial");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->GetAvailableSize(), c.expected) << c.available;
    reopened.package->CloseFile(f);
  }
}

// Two live entries of one hash make the package unreadable; with one of them
// deleted it opens and the live one is found. Deleted entries are counted
// and listed, never found by name.
TEST(ZpReader, HashCollisionsAndDeletedEntries) {
  struct Case {
    bool firstDeleted, secondDeleted, opens;
    std::string found;
  };
  // Each case looks up "first". When that entry is deleted, the hash leads to the other live
  // entry, so the contents found are "second".
  const Case cases[] = {
      {false, false, false, ""},
      {true, false, true, "second"},
      {false, true, true, "first"},
      {true, true, true, "<null>"},
  };
  for (const Case& c : cases) {
    PackageImage image;
    image.addFile(u"first", "first", Mode::kStored);
    image.addFile(u"second", "second", Mode::kStored);
    image.entries[1].hash = image.entries[0].hash;  // "second" now hashes as "first"
    if (c.firstDeleted) image.entries[0].flags |= zp::kFlagDeleted;
    if (c.secondDeleted) image.entries[1].flags |= zp::kFlagDeleted;
    Opened opened(image.bytes());
    EXPECT_EQ(opened.package != nullptr, c.opens);
    if (!opened.package) continue;
    EXPECT_EQ(readAll(*opened.package, u"first"), c.found);
    EXPECT_EQ(opened.package->GetFileCount(), 2u);
    char16_t name[16];
    uint32_t flags = 0;
    // Listing goes by index, so it reaches a deleted entry too and reports the deletion in its
    // flags.
    ASSERT_TRUE(opened.package->GetFileInfoByIndex(1, name, 16, nullptr, nullptr, &flags, nullptr, nullptr));
    EXPECT_EQ(std::u16string(name), u"second");
    EXPECT_EQ((flags & zp::kFlagDeleted) != 0, c.secondDeleted);
  }
}

TEST(ZpReader, InformationNamesAndUserData) {
  PackageImage image;
  // 48 bytes of fixed fields leave 8 for user data, exactly the length of "userdata".
  image.entrySize = 56;
  image.addFile(u"a", "abc", Mode::kStored);
  // Every byte differs, so a swapped order or a lost half would show.
  image.entries[0].extra = 0x1122334455667788ull;
  image.entries[0].userData = "userdata";
  image.addFile(std::u16string(1100, u'n'), "long", Mode::kStored);  // longer than a name can be
  image.addFile(u"after", "after", Mode::kStored);
  Opened opened(image.bytes());
  ASSERT_TRUE(opened.package);
  zp::IPackage& p = *opened.package;
  // flags starts at 9 because the expected value is 0: leaving it untouched would otherwise pass.
  uint32_t uncompressed = 0, stored = 0, flags = 9, available = 0;
  uint64_t extra = 0;
  ASSERT_TRUE(p.GetFileInfoByName(u"A", &uncompressed, &stored, &flags, &available, &extra));
  EXPECT_EQ(uncompressed, 3u);
  EXPECT_EQ(stored, 3u);
  EXPECT_EQ(flags, 0u);
  EXPECT_EQ(available, 3u);
  EXPECT_EQ(extra, 0x1122334455667788ull);
  // Each output is optional, so a call with none of them only asks whether the file exists.
  EXPECT_TRUE(p.GetFileInfoByName(u"a", nullptr, nullptr, nullptr, nullptr, nullptr));
  EXPECT_FALSE(p.GetFileInfoByName(u"b", &uncompressed, nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(p.GetUserDataSize(), 8u);
  // The ninth byte stays zero and ends the string after the 8 bytes read.
  char user[9] = {};
  EXPECT_TRUE(p.ReadUserData(u"a", user, 8));
  EXPECT_EQ(std::string(user), "userdata");
  // One byte more than an entry holds is refused, not answered with a shorter read.
  EXPECT_FALSE(p.ReadUserData(u"a", user, 9));
  EXPECT_FALSE(p.ReadUserData(u"b", user, 1));

  // A name too long for the 1024-unit line buffer keeps 1023 units and ends
  // the reading: later entries have no name (they are still found by hash).
  char16_t name[2000];
  ASSERT_TRUE(p.GetFileInfoByIndex(1, name, 2000, nullptr, nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(std::u16string(name), std::u16string(1023, u'n'));
  ASSERT_TRUE(p.GetFileInfoByIndex(2, name, 2000, nullptr, nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(std::u16string(name), u"");
  EXPECT_EQ(readAll(p, u"after"), "after");
  // A short buffer gets the name cut and terminated.
  char16_t shortName[4] = {u'x', u'x', u'x', u'x'};
  // Room for 4 units means three of the name and the terminator. The buffer starts filled with x,
  // so a missing terminator would be noticed.
  ASSERT_TRUE(p.GetFileInfoByIndex(1, shortName, 4, nullptr, nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(std::u16string(shortName), u"nnn");
  // Three entries, so index 3 is the first one outside.
  EXPECT_FALSE(p.GetFileInfoByIndex(3, name, 2000, nullptr, nullptr, nullptr, nullptr, nullptr));
  // Lines missing from the name table leave names empty.
  PackageImage fewer = image;
  // Drops two lines but no entries; the header's name sizes follow the shorter table, so the
  // package still opens.
  fewer.names.resize(1);
  Opened few(fewer.bytes());
  ASSERT_TRUE(few.package);
  ASSERT_TRUE(few.package->GetFileInfoByIndex(2, name, 2000, nullptr, nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(std::u16string(name), u"");
}
