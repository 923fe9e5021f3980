/*
 * Drives a package through its writing life in a temporary folder: create, add, replace, remove,
 * write in pieces, flush, compact, and fail on the way. Results are looked at from up to three
 * sides: reads through the package that is still open, reads through a second package opened on
 * the bytes now on disk, and the header and tables as readLayout parses them. Flush or close has
 * to come before a look at the disk, since pending changes live in the open package. Expected
 * offsets are sums of the sizes added, starting from the 128 bytes in front of the data.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "support/TextConv.h"
#include "support/testing/FileBytes.h"
#include "support/testing/TempDir.h"
#include "ui/toolkit/package/IPackage.h"
#include "ui/toolkit/package/PackageFormat.h"
#include "ui/toolkit/package/testing/PackageImage.h"

using zp::testing::PackageImage;
using zp::testing::readLayout;
using Mode = PackageImage::Mode;

namespace {

// Compressible text that differs by seed, cut to the exact size. rows(10, 1) builds "row 1;\nrow
// 4;\n" and keeps the first 10 characters, "row 1;\nrow".
std::string rows(size_t size, int seed = 0) {
  std::string out;
  for (int i = 0; out.size() < size; ++i) out += "row " + std::to_string(i * 3 + seed) + ";\n";
  out.resize(size);
  return out;
}

std::string fileBytes(const std::string& path) { return vantel::testing::readFileBytes(path); }

// The stream is a temporary, so the file is closed when the statement ends and can be opened by
// path right after.
void writeFile(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

std::u16string wide(const std::string& text) { return support::utf8ToUtf16(text); }

std::string readWhole(zp::IPackage& package, std::u16string_view name) {
  zp::IReadFile* file = package.OpenFile(name);
  // A marker instead of an empty string, because a file without bytes reads as "" and must stay
  // distinct from a missing one.
  if (!file) return "<null>";
  std::string out(file->GetSize(), '\0');
  // Shrinks to the count that was read, so a short read shows as a shorter string and not as
  // trailing zero bytes.
  out.resize(file->Read(out.data(), file->GetSize()));
  package.CloseFile(file);
  return out;
}

// A package file and the disk files to add to it, in a fresh folder.
class ZpWriter : public ::testing::Test {
 protected:
  std::string path() const { return dir_.file("skin.vqz"); }
  std::string source(const std::string& name, const std::string& bytes) {
    const std::string file = dir_.file(name);
    writeFile(file, bytes);
    return file;
  }
  // Goes through one src.bin that the next call overwrites, so a package has to be done with the
  // source when AddFile returns. A chunk of 0 takes the chunk size the package was created with,
  // as the three-chunk file below shows.
  bool add(zp::IPackage& package, const std::string& name, const std::string& bytes, uint32_t flags, uint32_t chunk = 0,
           uint32_t* stored = nullptr, uint32_t* outFlags = nullptr) {
    return package.AddFile(wide(name), wide(source("src.bin", bytes)), static_cast<uint32_t>(bytes.size()), flags,
                           stored, outFlags, chunk);
  }
  // Sees what has reached the disk, not the state of a package still open, so callers flush or
  // close first. The bytes are declared before the package that points at them and so outlive it.
  std::string readFromDisk(const std::string& name) {
    const std::string bytes = fileBytes(path());
    auto package = zp::OpenMemoryPackage(bytes.data(), bytes.size());
    return package ? readWhole(*package, wide(name)) : "<no package>";
  }

  // Belongs to the fixture, so it outlives the packages a test body holds: they close before the
  // folder object is destroyed.
  vantel::testing::TempDir dir_;
};

}  // namespace

TEST_F(ZpWriter, AddedFilesAreStoredOrChunkedAsTheyCompress) {
  constexpr uint32_t kChunk = 4096;
  auto package = zp::CreatePackage(wide(path()), kChunk, 0);
  ASSERT_TRUE(package);
  EXPECT_FALSE(package->IsReadOnly());
  EXPECT_EQ(package->GetPackageFileName(), wide(path()));
  struct Case {
    const char* name;
    std::string bytes;
    uint32_t flags;
    uint32_t storedFlags;
  };
  // The sizes pick the cases at a chunk of 4096: 12288 bytes make exactly three chunks, 3000 stay
  // within one, and 9000 are stored as they are because compression was not asked for. The empty
  // file keeps its compressed flag, unlike the ten bytes that do not shrink.
  const Case cases[] = {
      {"ten.txt", "0123456789", zp::kFlagCompressed, 0},  // does not shrink: stored raw, flag cleared
      {"three.txt", rows(3 * kChunk), zp::kFlagCompressed, zp::kFlagCompressed},
      {"one.txt", rows(3000, 1), zp::kFlagCompressed, zp::kFlagCompressed},
      {"plain.txt", rows(9000, 2), 0, 0},
      {"empty.txt", "", zp::kFlagCompressed, zp::kFlagCompressed},
  };
  for (const Case& c : cases) {
    uint32_t stored = 0, flags = 0;
    ASSERT_TRUE(add(*package, c.name, c.bytes, c.flags, 0, &stored, &flags)) << c.name;
    EXPECT_EQ(flags, c.storedFlags) << c.name;
    // Read back before any flush: a file can be read as soon as AddFile has returned.
    EXPECT_EQ(readWhole(*package, wide(c.name)), c.bytes) << c.name;
  }
  EXPECT_TRUE(package->IsDirty());
  ASSERT_TRUE(package->Flush());
  EXPECT_FALSE(package->IsDirty());
  package.reset();
  for (const Case& c : cases) EXPECT_EQ(readFromDisk(c.name), c.bytes) << c.name;

  // The file of three chunks: a 12-byte table whose first offset is 12, then
  // three scrambled streams of a chunk each.
  const std::string bytes = fileBytes(path());
  const auto layout = readLayout(bytes);
  ASSERT_EQ(layout.entries.size(), 5u);
  // Names and entries run in parallel, so the index found in one list picks the record in the
  // other.
  auto entryOf = [&](const std::u16string& name) {
    const auto at = std::find(layout.names.begin(), layout.names.end(), name);
    EXPECT_NE(at, layout.names.end()) << support::utf16ToUtf8(name);
    return layout.entries[static_cast<size_t>(at - layout.names.begin())];
  };
  // A file without bytes fits any gap: it is placed first.
  EXPECT_EQ(layout.names[0], u"empty.txt");
  const auto three = entryOf(u"three.txt");
  const std::string stored = bytes.substr(three.dataOffset, three.stored);
  ASSERT_EQ(zp::testing::readU32(stored, 0), 12u);
  for (int i = 0; i < 3; ++i) {
    const uint32_t start = zp::testing::readU32(stored, 4 * i);
    // The table holds starts only. Chunks 0 and 1 end where the next one starts, at the words at 4
    // and 8; a word at 12 would already be stream data, so the last chunk ends at the stored size.
    const uint32_t end = i < 2 ? zp::testing::readU32(stored, 4 * i + 4) : three.stored;
    std::string piece = stored.substr(start, end - start);
    // The XOR lies over the compressed bytes, so it has to come off before zlib can read the
    // stream.
    for (char& ch : piece) ch = static_cast<char>(ch ^ zp::kScrambleKey);
    // One byte more than a chunk, so a chunk that is one byte too long unpacks and shows up as
    // length 4097.
    std::string plain(kChunk + 1, '\0');
    // In and out: the room in the buffer before the call, the unpacked size after it.
    uLongf length = plain.size();
    ASSERT_EQ(::uncompress(reinterpret_cast<Bytef*>(plain.data()), &length,
                           reinterpret_cast<const Bytef*>(piece.data()), piece.size()),
              Z_OK);
    EXPECT_EQ(length, kChunk);
  }
  EXPECT_EQ(entryOf(u"ten.txt").flags, 0u);
  EXPECT_EQ(entryOf(u"ten.txt").available, 10u);
  EXPECT_EQ(entryOf(u"one.txt").available, 3000u);  // the file's size, also when compressed
}

TEST_F(ZpWriter, ReplacedAndRemovedFilesAndTheirSpace) {
  auto package = zp::CreatePackage(wide(path()), 4096, 0);
  ASSERT_TRUE(package);
  ASSERT_TRUE(add(*package, "a.txt", rows(1000), 0));
  ASSERT_TRUE(add(*package, "b.txt", rows(2000, 1), 0));
  ASSERT_TRUE(add(*package, "A.TXT", "replacement", 0));  // the same name for the hash
  // Three, not two: the replaced a.txt keeps its entry, marked deleted, until the package closes.
  EXPECT_EQ(package->GetFileCount(), 3u);
  EXPECT_EQ(readWhole(*package, u"a.txt"), "replacement");
  ASSERT_TRUE(package->RemoveFile(u"b.txt"));
  EXPECT_FALSE(package->RemoveFile(u"b.txt"));
  EXPECT_FALSE(package->HasFile(u"b.txt"));
  // The removed file's space stays taken while the package is open.
  ASSERT_TRUE(add(*package, "c.txt", rows(500, 2), 0));
  package.reset();
  auto layout = readLayout(fileBytes(path()));
  ASSERT_EQ(layout.entries.size(), 2u);                                        // deleted entries leave on close
  EXPECT_EQ(layout.names, (std::vector<std::u16string>{u"A.TXT", u"c.txt"}));  // names kept as given
  // The end of what was ever added: a.txt from 128, b.txt from 1128, the 11 bytes of "replacement"
  // from 3128, so c.txt starts at 3139.
  EXPECT_EQ(layout.entries[1].dataOffset, 128u + 1000 + 2000 + 11);

  // Reopened, the gaps of the removed files are used.
  package = zp::OpenPackageForWriting(wide(path()));
  ASSERT_TRUE(package);
  // The gap runs from 128 to 3128. 900 bytes go to 128 and the next 2000 to 1028, ending at 3028,
  // so both fit in front of A.TXT.
  ASSERT_TRUE(add(*package, "d.txt", rows(900, 3), 0));
  ASSERT_TRUE(add(*package, "e.txt", rows(2000, 4), 0));
  package.reset();
  layout = readLayout(fileBytes(path()));
  ASSERT_EQ(layout.entries.size(), 4u);
  // Entries follow the position of the data, not the order of adding: the two newest files come
  // first.
  EXPECT_EQ(layout.names, (std::vector<std::u16string>{u"d.txt", u"e.txt", u"A.TXT", u"c.txt"}));
  EXPECT_EQ(layout.entries[0].dataOffset, 128u);
  EXPECT_EQ(layout.entries[1].dataOffset, 128u + 900);
  EXPECT_EQ(readFromDisk("d.txt"), rows(900, 3));
  EXPECT_EQ(readFromDisk("e.txt"), rows(2000, 4));
  EXPECT_EQ(readFromDisk("a.txt"), "replacement");
  EXPECT_EQ(readFromDisk("c.txt"), rows(500, 2));
}

TEST_F(ZpWriter, CreatedFilesAreWrittenPieceByPiece) {
  // 64 as the last argument leaves 16 bytes of user data for a file, 48 less than was asked; the
  // header test below shows 47 refused.
  auto package = zp::CreatePackage(wide(path()), 4096, 64);
  ASSERT_TRUE(package);
  EXPECT_EQ(package->GetUserDataSize(), 16u);
  zp::IWriteFile* file = package->CreateFile(u"made.bin", 10, 10, 0, 0, 0x11, 0x22);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->GetSize(), 10u);
  EXPECT_EQ(file->Write("abcdef", 6), 6u);
  uint32_t available = 0;
  uint64_t extra = 0;
  ASSERT_TRUE(package->GetFileInfoByName(u"made.bin", nullptr, nullptr, nullptr, &available, &extra));
  EXPECT_EQ(available, 6u);
  // The last two arguments of CreateFile come back as one 64-bit value, 0x11 in the low half and
  // 0x22 in the high half.
  EXPECT_EQ(extra, 0x2200000011ull);
  // Six of the ten reserved bytes are taken, so only "ghij" goes in. The count returned is the
  // only sign that the write was cut.
  EXPECT_EQ(file->Write("ghijklmnop", 10), 4u);  // up to the reserved size
  EXPECT_EQ(file->Write("q", 1), 0u);
  // Writing two bytes from 2 ends at 4, and the available size follows that position down although
  // ten bytes were written before.
  file->Seek(2);
  EXPECT_EQ(file->Write("CD", 2), 2u);
  ASSERT_TRUE(package->GetFileInfoByName(u"made.bin", nullptr, nullptr, nullptr, &available, nullptr));
  EXPECT_EQ(available, 4u);  // the position of the last write
  package->CloseWriteFile(file);
  EXPECT_TRUE(package->WriteUserData(u"made.bin", "0123456789abcdef", 16));
  // Too long by one byte: refused whole, not cut, and the 16 bytes written before stay.
  EXPECT_FALSE(package->WriteUserData(u"made.bin", "0123456789abcdefg", 17));
  // Found by a name in other case. A write at 9 ends at 10, which brings the available size back
  // to the full file, so the read below gives ten bytes: "abcdefghij" has become "abCDefghiZ".
  zp::IWriteFile* again = package->OpenFileToWrite(u"MADE.BIN");
  ASSERT_NE(again, nullptr);
  again->Seek(9);
  EXPECT_EQ(again->Write("Z", 1), 1u);
  package->CloseWriteFile(again);
  package->CloseWriteFile(nullptr);
  EXPECT_EQ(package->OpenFileToWrite(u"other"), nullptr);
  package.reset();
  EXPECT_EQ(readFromDisk("made.bin"), "abCDefghiZ");
  const auto layout = readLayout(fileBytes(path()));
  EXPECT_EQ(layout.entries[0].userData, "0123456789abcdef");

  // A read-only package refuses every writing operation.
  const std::string bytes = fileBytes(path());
  auto readOnly = zp::OpenMemoryPackage(bytes.data(), bytes.size());
  ASSERT_TRUE(readOnly);
  // The source file exists and has the size given, so the refusal can only come from the package
  // being read-only.
  EXPECT_FALSE(readOnly->AddFile(u"x", wide(source("x", "x")), 1, 0, nullptr, nullptr, 0));
  EXPECT_EQ(readOnly->CreateFile(u"x", 1, 1, 0, 0, 0, 0), nullptr);
  EXPECT_EQ(readOnly->OpenFileToWrite(u"made.bin"), nullptr);
  EXPECT_FALSE(readOnly->RemoveFile(u"made.bin"));
  EXPECT_FALSE(readOnly->Flush());
  EXPECT_FALSE(readOnly->Defrag(nullptr, nullptr));
  EXPECT_EQ(readWhole(*readOnly, u"made.bin"), "abCDefghiZ");
}

TEST_F(ZpWriter, NewAndWritablePackagesNeedAValidHeader) {
  // One below the values that pass: chunks of 4096 are accepted in these tests, and 47 is one
  // short of 48.
  EXPECT_FALSE(zp::CreatePackage(wide(path()), 4095, 0));
  EXPECT_FALSE(zp::CreatePackage(wide(path()), 4096, 47));
  EXPECT_FALSE(zp::CreatePackage(wide(dir_.file("missing/skin.vqz")), 4096, 0));
  // The package is a temporary that closes at the end of the statement, which leaves a valid
  // package without files for the next line to open.
  ASSERT_TRUE(zp::CreatePackage(wide(path()), 4096, 0));
  EXPECT_TRUE(zp::OpenPackageForWriting(wide(path())));
  PackageImage image;
  image.version = "1001";
  writeFile(path(), image.bytes());
  EXPECT_FALSE(zp::OpenPackageForWriting(wide(path())));  // only version "1000" is written to
  EXPECT_FALSE(zp::OpenPackageForWriting(wide(dir_.file("none.vqz"))));
  // Creating over an existing file works even though that file could not be opened for writing.
  auto package = zp::CreatePackage(wide(path()), 4096, 0);
  EXPECT_FALSE(package->AddFile(u"x", wide(dir_.file("none.bin")), 1, 0, nullptr, nullptr, 0));
  // A disk file shorter than the size given: nothing is added or replaced.
  ASSERT_TRUE(add(*package, "kept.txt", "kept", 0));
  EXPECT_FALSE(package->AddFile(u"kept.txt", wide(source("short.bin", "abc")), 10, 0, nullptr, nullptr, 0));
  // With chunks of 4096 the 5000 bytes run out in the second chunk, after 904 bytes, so the
  // failure comes once a full chunk was there to read.
  EXPECT_FALSE(package->AddFile(u"kept.txt", wide(source("short.bin", rows(5000))), 9000, zp::kFlagCompressed, nullptr,
                                nullptr, 0));
  EXPECT_EQ(readWhole(*package, u"kept.txt"), "kept");
}

// Compaction moves the files together after the header, in table order,
// and puts the tables right after them.
TEST_F(ZpWriter, CompactionPacksTheFilesAndCanBeCancelled) {
  PackageImage image;
  image.addFile(u"first", rows(100), Mode::kStored);
  // Image data starts after the 128-byte header, so padding it to 872 bytes puts the next file at
  // 1000 in the package.
  image.data.resize(1000 - 128, '-');
  image.addFile(u"second", rows(200, 1), Mode::kStored);
  image.data.resize(5000 - 128, '-');
  image.addFile(u"third", rows(50, 2), Mode::kStored);
  image.addFile(u"empty", "", Mode::kStored);
  const auto before = readLayout(image.bytes());
  ASSERT_EQ(before.entries[1].dataOffset, 1000u);
  ASSERT_EQ(before.entries[2].dataOffset, 5000u);

  // Cancelled at the second file: the package file is untouched.
  writeFile(path(), image.bytes());
  auto package = zp::OpenPackageForWriting(wide(path()));
  ASSERT_TRUE(package);
  struct Calls {
    std::vector<std::u16string> names;
    int stopAt;
  } calls{{}, 2};
  // Without captures, so that it converts to a plain function pointer; its state travels through
  // the user pointer.
  auto callback = [](const char16_t* name, uint32_t, void* user) {
    auto* c = static_cast<Calls*>(user);
    c->names.push_back(name);
    // Zero cancels. With stopAt 2 the first call gives 1 < 2 and goes on, the second gives 2 < 2
    // and stops, its name already recorded.
    return static_cast<int>(c->names.size()) < c->stopAt;
  };
  EXPECT_FALSE(package->Defrag(callback, &calls));
  EXPECT_EQ(calls.names, (std::vector<std::u16string>{u"first", u"second"}));
  EXPECT_EQ(fileBytes(path()), image.bytes());
  EXPECT_FALSE(std::filesystem::exists(path() + "_"));
  EXPECT_EQ(readWhole(*package, u"second"), rows(200, 1));

  // More than the four files, so this run is never cancelled.
  calls = {{}, 100};
  EXPECT_TRUE(package->Defrag(callback, &calls));
  EXPECT_EQ(calls.names.size(), 4u);
  // The open package must follow the move: third now lies at 428, no longer at 5000.
  EXPECT_EQ(readWhole(*package, u"third"), rows(50, 2));
  const auto after = readLayout(fileBytes(path()));
  ASSERT_EQ(after.entries.size(), 4u);
  EXPECT_EQ(after.entries[0].dataOffset, 128u);
  EXPECT_EQ(after.entries[1].dataOffset, 228u);
  EXPECT_EQ(after.entries[2].dataOffset, 428u);
  EXPECT_EQ(after.entries[3].dataOffset, 478u);  // no bytes
  EXPECT_EQ(after.entryTableOffset, 478u);
  EXPECT_EQ(after.nameTableOffset, 478u + after.entryTableStored);
  // The name table is the end of the file, so nothing of the old, longer package is left behind
  // it.
  EXPECT_EQ(fileBytes(path()).size(), after.nameTableOffset + after.nameTableStored);
  EXPECT_FALSE(std::filesystem::exists(path() + "_"));
  // A dirty package must be flushed first.
  ASSERT_TRUE(package->RemoveFile(u"empty"));
  EXPECT_FALSE(package->Defrag(nullptr, nullptr));
  package.reset();
  EXPECT_EQ(readFromDisk("first"), rows(100));
  EXPECT_EQ(readFromDisk("second"), rows(200, 1));
  EXPECT_EQ(readFromDisk("third"), rows(50, 2));
}

// Failing writes (a file size limit stands in for a full disk): AddFile and
// Flush answer false, and the package on disk stays the last flushed one.
TEST_F(ZpWriter, FailedWritesAreAnsweredAndLoseNothing) {
  auto package = zp::CreatePackage(wide(path()), 4096, 0);
  ASSERT_TRUE(package);
  ASSERT_TRUE(add(*package, "kept.txt", rows(3000), zp::kFlagCompressed));
  ASSERT_TRUE(package->Flush());
  const std::string flushed = fileBytes(path());
  // Written before the limit is set, because the limit holds for the whole process and would cut
  // this file too.
  const std::string big = source("big.bin", rows(200000, 5));

  struct rlimit old {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  // The signal's default action ends the process. Ignored, a write past the limit just fails with
  // an error.
  auto* oldHandler = ::signal(SIGXFSZ, SIG_IGN);
  struct rlimit limited = old;
  // Only the soft limit drops, so the old value can be put back without privileges. It leaves 100
  // bytes of growth, far too few for the big file.
  limited.rlim_cur = flushed.size() + 100;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
  // Results are kept and checked after the limit is lifted: a failing ASSERT here would return and
  // leave the limit and the ignored signal in force for later tests.
  const bool addedStored = package->AddFile(u"big.bin", wide(big), 200000, 0, nullptr, nullptr, 0);
  const bool replaced = package->AddFile(u"kept.txt", wide(big), 200000, zp::kFlagCompressed, nullptr, nullptr, 0);
  const bool flushedAgain = package->Flush();
  const bool dirtyAfter = package->IsDirty();
  ::setrlimit(RLIMIT_FSIZE, &old);
  ::signal(SIGXFSZ, oldHandler);

  EXPECT_FALSE(addedStored);
  EXPECT_FALSE(replaced);
  EXPECT_FALSE(package->HasFile(u"big.bin"));
  EXPECT_EQ(readWhole(*package, u"kept.txt"), rows(3000));  // not replaced
  EXPECT_FALSE(flushedAgain);
  // Still dirty, so the changes are not taken for saved and a later Flush tries again.
  EXPECT_TRUE(dirtyAfter);
  {
    // What is on disk is still the package of the last good flush.
    const std::string disk = fileBytes(path());
    // Opened beside the package that is still open, before its next flush could repair the file.
    auto onDisk = zp::OpenMemoryPackage(disk.data(), disk.size());
    ASSERT_TRUE(onDisk);
    EXPECT_EQ(readWhole(*onDisk, u"kept.txt"), rows(3000));
  }
  // With room again the same package takes files and flushes.
  ASSERT_TRUE(add(*package, "small.txt", "x", 0));
  EXPECT_TRUE(package->Flush());
  package.reset();
  EXPECT_EQ(readFromDisk("small.txt"), "x");
  EXPECT_EQ(readFromDisk("kept.txt"), rows(3000));
}
