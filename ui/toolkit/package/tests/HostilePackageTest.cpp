// Packages that lie about themselves: truncated, with header fields out of
// range, entries past the block, sizes whose product overflows, claims of
// 4 GiB, chunk tables that do not add up. Each one answers null or 0; none
// makes the library read outside the block (the sanitizers watch) or
// allocate more than an honest package of that size could need.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "ui/toolkit/package/Allocation.h"
#include "ui/toolkit/package/IPackage.h"
#include "ui/toolkit/package/PackageFormat.h"
#include "ui/toolkit/package/testing/PackageImage.h"

using zp::testing::PackageImage;
using zp::testing::writeU32;
using zp::testing::writeU64;
using Mode = PackageImage::Mode;

namespace {

// Repetitive rows shrink well, while the running number keeps the chunks different. The final cut
// gives the exact size, so the last row may be partial.
std::string lines(size_t size) {
  std::string out;
  for (int i = 0; out.size() < size; ++i) out += "row " + std::to_string(i) + "\n";
  out.resize(size);
  return out;
}

// A package of a stored, a single-chunk and a three-chunk file.
PackageImage honest() {
  PackageImage image;
  // With 4096-byte chunks, 3000 bytes fit in one chunk and the 12283 bytes of the last file need
  // three, the last of them 4091 long.
  image.defaultChunk = 4096;
  image.addFile(u"stored.txt", "stored bytes", Mode::kStored);
  image.addFile(u"single.txt", lines(3000), Mode::kCompressed);
  image.addFile(u"chunks.txt", lines(3 * 4096 - 5), Mode::kCompressed);
  return image;
}

// Watches every allocation the library sizes from a package.
class AllocationWatch {
 public:
  AllocationWatch() {
    // The observer holds a pointer to this object, so the destructor must remove it. Two watches
    // must not overlap: the end of one removes the observer of the other.
    zp::setAllocationObserverForTesting([this](uint64_t size) { largest_ = std::max(largest_, size); });
  }
  ~AllocationWatch() { zp::setAllocationObserverForTesting({}); }
  uint64_t largest() const { return largest_; }

 private:
  uint64_t largest_ = 0;
};

// Opens the bytes and reads every file whole; answers how many read whole.
int openAndReadEverything(const std::string& bytes, bool* opened) {
  auto package = zp::OpenMemoryPackage(bytes.data(), bytes.size());
  *opened = package != nullptr;
  if (!package) return 0;
  int whole = 0;
  for (const char16_t* name : {u"stored.txt", u"single.txt", u"chunks.txt"}) {
    zp::IReadFile* file = package->OpenFile(name);
    if (!file) continue;
    // The cap of 1 MiB keeps the test itself from allocating what a lying entry claims. A file
    // that claims more cannot count as whole, because the read asks for no more than the buffer
    // holds.
    std::string buffer(std::min<uint32_t>(file->GetSize(), 1 << 20), '\0');
    if (file->Read(buffer.data(), static_cast<uint32_t>(buffer.size())) == file->GetSize()) ++whole;
    // And in pieces, across the chunk caches.
    file->Seek(4090);
    char piece[16];
    // In the three-chunk file these 16 bytes are 6 from the first chunk and 10 from the second.
    // The result is not compared; the read is there for the sanitizers.
    file->Read(piece, sizeof piece);
    package->CloseFile(file);
  }
  return whole;
}

}  // namespace

TEST(ZpHostile, TruncatedPackagesDoNotOpen) {
  const std::string bytes = honest().bytes();
  // The lengths straddle the 128-byte header, then cut into the body, down to a package that lacks
  // only its last byte.
  for (size_t length : {size_t{0}, size_t{1}, size_t{64}, size_t{127}, size_t{128}, size_t{129}, bytes.size() / 2,
                        bytes.size() - 40, bytes.size() - 1}) {
    AllocationWatch watch;
    const std::string cut = bytes.substr(0, length);
    // Starts as the opposite of the expected answer, so the check passes only if the helper really
    // reports a refusal.
    bool opened = true;
    openAndReadEverything(cut, &opened);
    EXPECT_FALSE(opened) << length;
    // The bound is taken from the cut length, so a short package may not cause the allocations of
    // the full one.
    EXPECT_LE(watch.largest(), zp::InflationBound(length)) << length;
  }
  // The control: the uncut bytes open and all three files read, so the refusals above come from
  // the cuts.
  bool opened = false;
  EXPECT_EQ(openAndReadEverything(bytes, &opened), 3);
  EXPECT_TRUE(opened);
}

TEST(ZpHostile, HeaderFieldsOutOfRangeAreRefused) {
  struct Case {
    const char* what;
    std::function<void(PackageImage&, std::string&)> edit;
  };
  // All bits set, so adding any size but 0 to it wraps past zero, and a range check made by plain
  // addition would be fooled.
  const uint64_t kFar = ~uint64_t{0};
  // The edits patch the finished bytes at header offsets: 8 is the header size, 12 the entry
  // count, 16 and 24 the places of the entry and name tables, 32 and 36 their stored sizes, 40 the
  // name table's plain size, 44 the default chunk and 52 the entry size.
  const Case cases[] = {
      {"magic", [](PackageImage&, std::string& b) { b[0] = 'x'; }},
      {"header size 127", [](PackageImage&, std::string& b) { writeU32(b, 8, 127); }},
      {"header size 129", [](PackageImage&, std::string& b) { writeU32(b, 8, 129); }},
      {"entry table at 0", [](PackageImage&, std::string& b) { writeU64(b, 16, 0); }},
      {"entry table at 127", [](PackageImage&, std::string& b) { writeU64(b, 16, 127); }},
      {"entry table past the end", [](PackageImage&, std::string& b) { writeU64(b, 16, b.size() + 1); }},
      {"entry table at 2^64 - 1", [kFar](PackageImage&, std::string& b) { writeU64(b, 16, kFar); }},
      {"entry table runs past the end", [](PackageImage&, std::string& b) { writeU32(b, 32, 0xFFFFFFF0); }},
      {"name table before the entry table's end",
       [](PackageImage& p, std::string& b) { writeU64(b, 24, p.entryTableAt()); }},
      {"name table at 2^64 - 1", [kFar](PackageImage&, std::string& b) { writeU64(b, 24, kFar); }},
      {"name table runs past the end", [](PackageImage&, std::string& b) { writeU32(b, 36, 0x7FFFFFFF); }},
      {"default chunk 0", [](PackageImage&, std::string& b) { writeU32(b, 44, 0); }},
      {"entry size 1", [](PackageImage&, std::string& b) { writeU32(b, 52, 1); }},
      {"more entries than the table holds", [](PackageImage&, std::string& b) { writeU32(b, 12, 4); }},
      {"262,145 entries", [](PackageImage&, std::string& b) { writeU32(b, 12, 262145); }},
      {"count x size overflows 32 bits",
       [](PackageImage&, std::string& b) {
         // The product is just under 2^50; 32-bit arithmetic would cut it to 2^32 - 2^18, a wrong
         // but plausible size.
         writeU32(b, 12, 262144);
         writeU32(b, 52, 0xFFFFFFFF);
       }},
      {"entry size of 4 GiB", [](PackageImage&, std::string& b) { writeU32(b, 52, 0xFFFFFFF0); }},
      {"name table of 4 GiB", [](PackageImage&, std::string& b) { writeU32(b, 40, 0xFFFFFFFF); }},
      {"name table one unit short",
       [](PackageImage&, std::string& b) { writeU32(b, 40, zp::testing::readU32(b, 40) - 2); }},
      {"no name table for the entries", [](PackageImage&, std::string& b) { writeU32(b, 36, 0); }},
      {"entry table not zlib", [](PackageImage& p, std::string& b) { b[p.entryTableAt() + 1] ^= 0x55; }},
  };
  for (const Case& c : cases) {
    // A fresh image for every case, so that each package holds one lie only.
    PackageImage image = honest();
    std::string bytes = image.bytes();
    c.edit(image, bytes);
    AllocationWatch watch;
    bool opened = true;
    openAndReadEverything(bytes, &opened);
    EXPECT_FALSE(opened) << c.what;
    EXPECT_LE(watch.largest(), zp::InflationBound(bytes.size())) << c.what;
  }
}

// Entries that lie about their bytes: the package opens, the lying file
// answers null or 0, its honest neighbours still read.
TEST(ZpHostile, LyingEntriesAndChunkTablesReadNothing) {
  struct Case {
    const char* what;
    std::function<void(PackageImage&)> edit;
  };
  // Finds the place in `data` of one value of an entry's chunk table. The 128 comes off because
  // `data` starts after the header; values are 4 bytes apart.
  auto tableAt = [](PackageImage& p, size_t entry, size_t index) {
    return static_cast<size_t>(p.entries[entry].dataOffset - 128 + 4 * index);
  };
  // These edits come before the layout, so the header and tables agree with the edited entries and
  // the package still opens. Entry 0 is the stored file, 1 the single chunk, 2 the three chunks
  // with a 12-byte table. An available size of 11 therefore ends inside that table, and a chunk
  // size of 1 would need 12283 offsets of 4 bytes.
  const Case cases[] = {
      {"stored file past the block", [](PackageImage& p) { p.entries[0].stored = 1 << 20; }},
      {"stored file at 2^64 - 1", [](PackageImage& p) { p.entries[0].dataOffset = ~uint64_t{0}; }},
      {"stored file starting past the end", [](PackageImage& p) { p.entries[0].dataOffset = 1 << 30; }},
      {"single chunk claiming 4 GiB",
       [](PackageImage& p) {
         p.entries[1].uncompressed = 0xFFFFFFFF;
         // The chunk size is raised as well, so the file still counts as one chunk; with 4096 the
         // claim would turn it into a file of many chunks.
         p.entries[1].chunk = 0xFFFFFFFF;
       }},
      {"single chunk claiming a little more", [](PackageImage& p) { p.entries[1].uncompressed += 1; }},
      {"single chunk claiming less", [](PackageImage& p) { p.entries[1].uncompressed -= 1; }},
      {"single chunk scrambled twice", [](PackageImage& p) { p.data[p.entries[1].dataOffset - 128] ^= 0xA5; }},
      {"single chunk cut short", [](PackageImage& p) { p.entries[1].stored -= 3; }},
      {"chunks claiming 4 GiB", [](PackageImage& p) { p.entries[2].uncompressed = 0xFFFFFFFF; }},
      {"chunk size 1: a table of 48 KiB", [](PackageImage& p) { p.entries[2].chunk = 1; }},
      {"chunk size 4 GiB: one chunk of a table", [](PackageImage& p) { p.entries[2].chunk = 0xFFFFFFFF; }},
      {"first chunk offset not the table's size",
       [tableAt](PackageImage& p) { writeU32(p.data, tableAt(p, 2, 0), 8); }},
      {"chunk offsets not increasing",
       [tableAt](PackageImage& p) {
         // The third chunk now starts where the second does, which leaves the second without
         // bytes.
         writeU32(p.data, tableAt(p, 2, 2), zp::testing::readU32(p.data, tableAt(p, 2, 1)));
       }},
      {"chunk offset past the stored size",
       [tableAt](PackageImage& p) { writeU32(p.data, tableAt(p, 2, 2), p.entries[2].stored); }},
      {"chunk shorter than it claims",
       [tableAt](PackageImage& p) {
         // Moving the second chunk's start back by one takes the last byte from the first chunk
         // and puts it in front of the second.
         writeU32(p.data, tableAt(p, 2, 1), zp::testing::readU32(p.data, tableAt(p, 2, 1)) - 1);
       }},
      {"last chunk inflating short", [](PackageImage& p) { p.entries[2].uncompressed += 1; }},
      {"available below the chunk table", [](PackageImage& p) { p.entries[2].available = 11; }},
  };
  for (const Case& c : cases) {
    PackageImage image = honest();
    c.edit(image);
    const std::string bytes = image.bytes();
    AllocationWatch watch;
    bool opened = false;
    const int whole = openAndReadEverything(bytes, &opened);
    EXPECT_TRUE(opened) << c.what;
    // Exactly two: the edited file must fail, and a lie in one entry must not spoil the others.
    EXPECT_EQ(whole, 2) << c.what;
    EXPECT_LE(watch.largest(), zp::InflationBound(bytes.size())) << c.what;
  }
}
