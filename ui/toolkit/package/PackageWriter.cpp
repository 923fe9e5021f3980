// The write side of the package: adding, creating, removing and rewriting
// files, writing the tables back, and compaction. Every write is checked: a
// failure is answered false and leaves the package as it was before the call
// (an added file does not replace the one it was to replace; a failed flush
// stays dirty; a failed compaction keeps the old file).
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "support/LittleEndian.h"
#include "support/TextConv.h"
#include "ui/toolkit/package/Package.h"
#include "ui/toolkit/package/PackageFormat.h"
#include "ui/toolkit/package/WriteFile.h"

namespace zp {

using support::loadLe32;
using support::loadLe64;
using support::storeLe32;
using support::storeLe64;

namespace {

// Caps the copy buffer and is also the run length past which Defrag starts a new run.
constexpr uint64_t kDefragRunBytes = 1u << 20;

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using DiskFile = std::unique_ptr<std::FILE, FileCloser>;

// A short read is a failure, so a disk file with fewer bytes than asked for fails the add.
bool readAll(std::FILE* file, uint8_t* buffer, size_t count) { return std::fread(buffer, 1, count, file) == count; }

// One-shot compression at the default level; false unless it comes out
// smaller than the input.
bool compressSmaller(const Bytes& plain, Bytes& packed) {
  // compressBound gives the largest possible result, so the buffer is big enough. An equal length
  // counts as not smaller because readTable takes equal stored and plain sizes for raw bytes.
  uLongf length = ::compressBound(plain.size());
  if (!resizeBytes(packed, length)) return false;
  if (::compress(packed.data(), &length, plain.data(), plain.size()) != Z_OK || length >= plain.size()) return false;
  packed.resize(length);
  return true;
}

}  // namespace

// What insertEntry records for a new file; the data offset is not here because insertEntry chooses
// it. CreateFile leaves `available` at 0, as no bytes are written yet.
struct Package::NewEntry {
  uint64_t hash = 0;
  uint32_t stored = 0;
  uint32_t uncompressed = 0;
  uint32_t flags = 0;
  uint32_t chunk = 0;
  uint64_t extra = 0;
  uint32_t available = 0;
};

// Both tables start empty at offset 128. An entry size of 0 is stored as it is, and readHeader
// turns it into 48.
bool Package::createHeader(uint32_t defaultChunk, uint32_t entrySize) {
  if (defaultChunk < kMinChunkSize || (entrySize != 0 && entrySize < kMinEntrySize)) return false;
  std::memset(header_, 0, sizeof header_);
  std::memcpy(header_ + header::kMagic, kMagic, sizeof kMagic);
  std::memcpy(header_ + header::kVersion, kVersion, sizeof kVersion);
  storeLe32(header_ + header::kHeaderSize, kHeaderSize);
  storeLe64(header_ + header::kEntryTableOffset, kHeaderSize);
  storeLe64(header_ + header::kNameTableOffset, kHeaderSize);
  storeLe32(header_ + header::kDefaultChunkSize, defaultChunk);
  storeLe32(header_ + header::kEntrySize, entrySize);
  return stream_->Seek(0, zpStream::kBegin) && writeAll(header_, kHeaderSize) && stream_->Flush() == 0;
}

bool Package::writeAll(const void* bytes, uint64_t count) { return stream_->Write(bytes, count) == count; }

// Takes the first gap before an existing record that holds `space` bytes and misses the tables on
// disk, else room after the last record. Deleted records still hold their ranges, so a replaced
// file's bytes are not overwritten. The new index is not in lookup_ yet: insertLookup must follow.
uint32_t Package::insertEntry(const NewEntry& record, std::u16string_view name, uint64_t space) {
  const uint64_t tableStart = loadLe64(header_ + header::kEntryTableOffset);
  const uint64_t tableEnd =
      loadLe64(header_ + header::kNameTableOffset) + loadLe32(header_ + header::kNameTableStoredSize);
  const uint32_t count = entryCount();
  uint64_t candidate = kHeaderSize;
  uint32_t position = count;
  uint64_t offset = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const uint64_t next = dataOffset(i);
    // With a first record at 1000 and space 500, candidate 128 gives 628 and fits; space 900 gives
    // 1028, so the search goes on from that record's end.
    if (candidate + space <= next && (candidate + space <= tableStart || candidate >= tableEnd)) {
      position = i;
      offset = candidate;
      break;
    }
    candidate = std::max(candidate, next + storedSize(i));
  }
  if (position == count) {
    // An entry count of 0 in the header means that no tables on disk need keeping. Otherwise data
    // goes in front of them if it fits and to dataEnd_ if not, so they stay whole until the next
    // flush.
    if (loadLe32(header_ + header::kEntryCount) == 0 || candidate + space < tableStart) {
      offset = candidate;
      dataEnd_ = std::max(dataEnd_, candidate + space);
    } else {
      offset = dataEnd_;
      dataEnd_ += space;
    }
  }
  entries_.insert(entries_.begin() + static_cast<ptrdiff_t>(size_t{position} * entrySize_), entrySize_, 0);
  uint8_t* at = entryAt(position);
  storeLe64(at + entry::kDataOffset, offset);
  storeLe64(at + entry::kNameHash, record.hash);
  storeLe32(at + entry::kStoredSize, record.stored);
  storeLe32(at + entry::kUncompressedSize, record.uncompressed);
  storeLe32(at + entry::kFlags, record.flags);
  storeLe32(at + entry::kChunkSize, record.chunk);
  storeLe64(at + entry::kExtra, record.extra);
  storeLe32(at + entry::kAvailableSize, record.available);
  names_.insert(names_.begin() + position, std::u16string(name.substr(0, kMaxNameUnits)));
  // Records from `position` on have moved up by one, and their slots must follow before the next
  // lookup.
  for (int32_t& slot : lookup_)
    if (slot != kNotFound && static_cast<uint32_t>(slot) >= position) ++slot;
  return position;
}

// The count already includes the new record. With 256 slots the 65th record needs 260, so the
// table is rebuilt, which places the new record as well; otherwise one slot is filled. A live
// record of the same hash makes it false.
bool Package::insertLookup(uint64_t hash, uint32_t index) {
  if (lookup_.size() < 4 * uint64_t{entryCount()}) return buildLookupTable();
  uint32_t slot = static_cast<uint32_t>(hash) & lookupMask_;
  while (lookup_[slot] != kNotFound) {
    const auto other = static_cast<uint32_t>(lookup_[slot]);
    if (live(other) && nameHash(other) == hash) return false;
    slot = (slot + 1) & lookupMask_;
  }
  lookup_[slot] = static_cast<int32_t>(index);
  return true;
}

// Must come before insertLookup, which refuses a second live record of one hash. Only the flag
// changes, so AddFile can undo it.
int Package::replaceLive(uint64_t hash) {
  const int index = findEntry(hash);
  if (index != kNotFound) setFlags(static_cast<uint32_t>(index), flags(static_cast<uint32_t>(index)) | kFlagDeleted);
  return index;
}

// Needs a size above 0 and the space AddFile reserves, chunk table included. Size 10000 with chunk
// 4096 makes (10000 + 4095) / 4096 = 3 chunks, the last of 1808 bytes.
bool Package::writeCompressedChunks(uint32_t index, uint32_t size, uint32_t chunk, std::FILE* disk, uint32_t* stored) {
  const uint64_t offset = dataOffset(index);
  const uint64_t count = (uint64_t{size} + chunk - 1) / chunk;
  accessor_ = nullptr;
  if (!stream_->Seek(static_cast<int64_t>(offset), zpStream::kBegin)) return false;
  std::vector<uint32_t> table(count >= 2 ? static_cast<size_t>(count) : 0);
  Bytes tableBytes;
  // The offsets are known only after compressing, so zeros hold the table's place until the end.
  // They count from the start of the file's data: with 3 chunks the first is 12, and if that chunk
  // packs to 1500 bytes the second is 1512.
  if (count >= 2) {
    table[0] = static_cast<uint32_t>(4 * count);
    if (!resizeBytes(tableBytes, 4 * count) || !writeAll(tableBytes.data(), tableBytes.size())) return false;
  }
  Bytes plain;
  Bytes packed;
  uint64_t total = 0;
  for (uint64_t i = 0; i < count; ++i) {
    const uint32_t remainder = size % chunk;
    const uint32_t length = i + 1 == count && remainder != 0 ? remainder : chunk;
    if (!resizeBytes(plain, length) || !readAll(disk, plain.data(), length)) return false;
    uint32_t written = length;
    // A chunk that does not shrink goes in raw and unscrambled; its stored length equals its plain
    // length, while a packed one is strictly shorter.
    if (compressSmaller(plain, packed)) {
      ScrambleBytes(packed.data(), packed.size());
      written = static_cast<uint32_t>(packed.size());
      if (!writeAll(packed.data(), written)) return false;
    } else if (!writeAll(plain.data(), length)) {
      return false;
    }
    if (i + 1 < count)
      table[static_cast<size_t>(i + 1)] = static_cast<uint32_t>(table[static_cast<size_t>(i)] + written);
    total += written;
  }
  if (count < 2) {
    // A single chunk that did not shrink is stored raw: the file is a stored one.
    if (total == size) setFlags(index, flags(index) & ~kFlagCompressed);
    *stored = static_cast<uint32_t>(total);
    return true;
  }
  for (size_t i = 0; i < table.size(); ++i) storeLe32(tableBytes.data() + 4 * i, table[i]);
  if (!stream_->Seek(static_cast<int64_t>(offset), zpStream::kBegin) || !writeAll(tableBytes.data(), tableBytes.size()))
    return false;
  *stored = static_cast<uint32_t>(4 * count + total);
  return true;
}

bool Package::copyStoredFile(uint32_t index, uint32_t size, std::FILE* disk) {
  accessor_ = nullptr;
  if (!stream_->Seek(static_cast<int64_t>(dataOffset(index)), zpStream::kBegin)) return false;
  const uint32_t piece = std::min(defaultChunkSize(), size);
  Bytes buffer;
  if (!resizeBytes(buffer, piece)) return false;
  for (uint32_t done = 0; done < size;) {
    const uint32_t length = std::min(piece, size - done);
    if (!readAll(disk, buffer.data(), length) || !writeAll(buffer.data(), length)) return false;
    done += length;
  }
  return true;
}

// Flags the old file deleted, inserts a record with room for the worst case, then writes the data
// and corrects the stored size. The disk file is opened before anything changes, so a missing one
// leaves the package untouched.
bool Package::AddFile(std::u16string_view name, std::u16string_view diskPath, uint32_t size, uint32_t fileFlags,
                      uint32_t* storedOut, uint32_t* flagsOut, uint32_t chunk) {
  if (readOnly_ || entryCount() >= kMaxEntries) return false;
  if (chunk == 0) chunk = defaultChunkSize();
  DiskFile disk(std::fopen(support::utf16ToUtf8(diskPath).c_str(), "rb"));
  if (!disk) return false;
  const bool compressed = fileFlags & kFlagCompressed;
  const uint64_t chunks = compressed ? (uint64_t{size} + chunk - 1) / chunk : 0;
  // A chunked file can take its chunk table more than its size when no chunk
  // shrinks: that much is reserved, so that it never runs into the next file.
  const uint64_t space = uint64_t{size} + (chunks >= 2 ? 4 * chunks : 0);
  // 10000 bytes in chunks of 4096 reserve 10000 + 4 * 3 = 10012. Stored sizes are 32-bit fields,
  // so a larger reserve is refused.
  if (space > UINT32_MAX) return false;
  dirty_ = true;
  const uint64_t hash = HashFileName(name);
  const int replaced = replaceLive(hash);
  NewEntry record;
  record.hash = hash;
  record.stored = size;
  record.uncompressed = size;
  record.flags = fileFlags;
  record.chunk = chunk;
  record.available = size;
  const uint32_t index = insertEntry(record, name, space);
  // insertEntry moved the records at or after `index` up by one: old record 5 is now 6 if the new
  // one went to 2, and still 5 if it went to 7.
  const int replacedIndex = replaced == kNotFound || static_cast<uint32_t>(replaced) < index ? replaced : replaced + 1;
  // Hides the new record and revives the old one, whose bytes are still in place, then rebuilds
  // the lookup because the new record may have no slot.
  auto fail = [&] {
    setFlags(index, flags(index) | kFlagDeleted);
    if (replacedIndex != kNotFound)
      setFlags(static_cast<uint32_t>(replacedIndex), flags(static_cast<uint32_t>(replacedIndex)) & ~kFlagDeleted);
    buildLookupTable();
    accessor_ = nullptr;
    return false;
  };
  if (!insertLookup(hash, index)) return fail();
  const uint64_t offset = dataOffset(index);
  // When the reserved space is the last in the file, the bytes compression saves are given back by
  // lowering dataEnd_. Space taken from a gap leaves dataEnd_ alone.
  const bool appended = offset + space == dataEnd_;
  if (size > 0) {
    if (compressed) {
      uint32_t stored = 0;
      if (!writeCompressedChunks(index, size, chunk, disk.get(), &stored)) return fail();
      setStoredSize(index, stored);
      if (appended) dataEnd_ = offset + stored;
    } else if (!copyStoredFile(index, size, disk.get())) {
      return fail();
    }
  }
  if (storedOut) *storedOut = storedSize(index);
  if (flagsOut) *flagsOut = flags(index);
  return true;
}

// Reserves `stored` bytes and writes none of them. extraHigh 1 with extraLow 2 makes the extra
// value 0x100000002.
IWriteFile* Package::CreateFile(std::u16string_view name, uint32_t uncompressed, uint32_t stored, uint32_t chunk,
                                uint32_t fileFlags, uint32_t extraLow, uint32_t extraHigh) {
  if (readOnly_ || entryCount() >= kMaxEntries) return nullptr;
  dirty_ = true;
  const uint64_t hash = HashFileName(name);
  replaceLive(hash);
  NewEntry record;
  record.hash = hash;
  record.stored = stored;
  record.uncompressed = uncompressed;
  record.flags = fileFlags;
  record.chunk = fileFlags & kFlagCompressed ? chunk : 0;
  record.extra = uint64_t{extraHigh} << 32 | extraLow;
  const uint32_t index = insertEntry(record, name, stored);
  if (!insertLookup(hash, index)) {
    setFlags(index, flags(index) | kFlagDeleted);
    buildLookupTable();
    return nullptr;
  }
  return new WriteFile(*this, index);
}

IWriteFile* Package::OpenFileToWrite(std::u16string_view name) {
  if (readOnly_) return nullptr;
  const int index = findLive(name);
  return index == kNotFound ? nullptr : new WriteFile(*this, static_cast<uint32_t>(index));
}

// The record, its slot and its byte range stay, and a flush writes the flagged record too, until
// the destructor erases it.
bool Package::RemoveFile(std::u16string_view name) {
  if (readOnly_) return false;
  const int index = findLive(name);
  if (index == kNotFound) return false;
  setFlags(static_cast<uint32_t>(index), flags(static_cast<uint32_t>(index)) | kFlagDeleted);
  dirty_ = true;
  return true;
}

bool Package::WriteUserData(std::u16string_view name, const void* data, uint32_t length) {
  const int index = findLive(name);
  if (length > GetUserDataSize() || index == kNotFound) return false;
  std::memcpy(entryAt(static_cast<uint32_t>(index)) + kMinEntrySize, data, length);
  return true;
}

// Writes the tables and then updates header_, leaving the caller to write the header after them. A
// failed write leaves header_ untouched. An empty package has no tables to write, so both offsets
// go back to 128.
bool Package::writeTables(bool keepOldPlace) {
  const uint32_t count = entryCount();
  if (count == 0) {
    storeLe32(header_ + header::kEntryCount, 0);
    storeLe64(header_ + header::kEntryTableOffset, kHeaderSize);
    storeLe64(header_ + header::kNameTableOffset, kHeaderSize);
    storeLe32(header_ + header::kEntryTableStoredSize, 0);
    storeLe32(header_ + header::kNameTableStoredSize, 0);
    storeLe32(header_ + header::kNameTableSize, 0);
    return true;
  }
  Bytes text;
  uint64_t units = 0;
  // Each name takes its units and a line feed: "ab" and "c" make 3 + 2 = 5 units, 10 bytes. The
  // header keeps table sizes in 32 bits, hence the limits.
  for (const std::u16string& name : names_) units += name.size() + 1;
  if (entries_.size() > UINT32_MAX || 2 * units > UINT32_MAX || !resizeBytes(text, 2 * units)) return false;
  size_t at = 0;
  for (const std::u16string& name : names_) {
    for (char16_t unit : name) support::storeLe16(text.data() + 2 * at++, unit);
    support::storeLe16(text.data() + 2 * at++, u'\n');
  }
  Bytes packedEntries, packedNames;
  const Bytes& entryTable = compressSmaller(entries_, packedEntries) ? packedEntries : entries_;
  const Bytes& nameTable = compressSmaller(text, packedNames) ? packedNames : text;

  uint64_t lastEnd = kHeaderSize;
  for (uint32_t i = 0; i < count; ++i) lastEnd = std::max(lastEnd, dataOffset(i) + storedSize(i));
  // With old tables from 5000 to 5600 and data ending at 4000, new tables of 900 bytes end at 4900
  // and go to 4000; 1200 bytes would reach 5200, so they go to 5600.
  const uint64_t oldEntryOffset = loadLe64(header_ + header::kEntryTableOffset);
  const uint64_t oldEnd =
      loadLe64(header_ + header::kNameTableOffset) + loadLe32(header_ + header::kNameTableStoredSize);
  // The new tables never overwrite the old ones, so that the header on disk
  // describes whole tables until the new header replaces it.
  const uint64_t place =
      !keepOldPlace || lastEnd >= oldEnd || lastEnd + entryTable.size() + nameTable.size() <= oldEntryOffset ? lastEnd
                                                                                                             : oldEnd;
  accessor_ = nullptr;
  if (!stream_->Seek(static_cast<int64_t>(place), zpStream::kBegin) ||
      !writeAll(entryTable.data(), entryTable.size()) || !writeAll(nameTable.data(), nameTable.size()))
    return false;
  storeLe32(header_ + header::kEntryCount, count);
  storeLe64(header_ + header::kEntryTableOffset, place);
  storeLe32(header_ + header::kEntryTableStoredSize, static_cast<uint32_t>(entryTable.size()));
  storeLe64(header_ + header::kNameTableOffset, place + entryTable.size());
  storeLe32(header_ + header::kNameTableStoredSize, static_cast<uint32_t>(nameTable.size()));
  storeLe32(header_ + header::kNameTableSize, static_cast<uint32_t>(text.size()));
  return true;
}

// Restores header_ on failure, as the next attempt works out from it which tables on disk to
// spare.
bool Package::Flush() {
  if (readOnly_) return false;
  if (!dirty_) return true;
  accessor_ = nullptr;
  uint8_t saved[sizeof header_];
  std::memcpy(saved, header_, sizeof header_);
  if (!writeTables(true) || !stream_->Seek(0, zpStream::kBegin) || !writeAll(header_, kHeaderSize) ||
      stream_->Flush() != 0) {
    std::memcpy(header_, saved, sizeof header_);
    return false;
  }
  buildLookupTable();
  // Raised past the new tables so that appended data does not land on them.
  dataEnd_ = std::max(dataEnd_,
                      loadLe64(header_ + header::kNameTableOffset) + loadLe32(header_ + header::kNameTableStoredSize));
  dirty_ = false;
  return true;
}

// Walks from the end so that an erase shifts only records already seen. lookup_ is stale
// afterwards, until Flush rebuilds it.
void Package::removeDeletedEntries() {
  for (uint32_t i = entryCount(); i-- > 0;) {
    if (live(i)) continue;
    const auto at = entries_.begin() + static_cast<ptrdiff_t>(size_t{i} * entrySize_);
    entries_.erase(at, at + entrySize_);
    names_.erase(names_.begin() + i);
    dirty_ = true;
  }
}

// Reads from stream_, so it must run before Defrag swaps the streams. The target is positioned
// once and then written in sequence.
bool Package::copyRun(zpStream& target, uint64_t from, uint64_t to, uint64_t length) {
  Bytes buffer;
  if (!resizeBytes(buffer, std::min(length, kDefragRunBytes)) ||
      !target.Seek(static_cast<int64_t>(to), zpStream::kBegin))
    return false;
  for (uint64_t done = 0; done < length;) {
    const uint64_t piece = std::min<uint64_t>(buffer.size(), length - done);
    if (!stream_->Seek(static_cast<int64_t>(from + done), zpStream::kBegin) ||
        stream_->Read(buffer.data(), piece) != piece || target.Write(buffer.data(), piece) != piece)
      return false;
    done += piece;
  }
  return true;
}

// Packs the files' bytes together in a new file beside the old one, keeping the order of the
// records. Unflushed changes are refused because the records must match the file being copied.
bool Package::Defrag(DefragCallback callback, void* user) {
  if (readOnly_ || dirty_ || path_.empty()) return false;
  accessor_ = nullptr;
  const std::string path = support::utf16ToUtf8(path_);
  const std::string newPath = path + "_";
  std::unique_ptr<zpStream> target = zpStreamFile::Open(newPath, "wb");
  if (!target) return false;
  const uint32_t count = entryCount();
  std::vector<uint64_t> oldOffsets(count);
  for (uint32_t i = 0; i < count; ++i) oldOffsets[i] = dataOffset(i);
  uint8_t oldHeader[sizeof header_];
  std::memcpy(oldHeader, header_, sizeof header_);
  const uint64_t oldDataEnd = dataEnd_;
  // Cancelled or failed: the old file and every entry stay as they were.
  auto fail = [&] {
    if (target) target->Close();
    std::remove(newPath.c_str());
    for (uint32_t i = 0; i < count; ++i) setDataOffset(i, oldOffsets[i]);
    std::memcpy(header_, oldHeader, sizeof header_);
    dataEnd_ = oldDataEnd;
    accessor_ = nullptr;
    return false;
  };

  uint64_t position = kHeaderSize;
  uint64_t runFrom = 0, runTo = 0, runLength = 0;
  for (uint32_t i = 0; i < count; ++i) {
    if (callback && !callback(names_[i].c_str(), uncompressedSize(i), user)) return fail();
    const uint32_t stored = storedSize(i);
    // An empty file takes the current position without breaking the run around it.
    if (stored == 0) {
      setDataOffset(i, position);
      continue;
    }
    // Neighbouring files are copied in one run. Files of 100, 50 and 30 bytes at 128, 228 and 400
    // make a run of 150 bytes to 128 and one of 30 bytes to 278.
    if (runLength == 0 || oldOffsets[i] != runFrom + runLength || runLength > kDefragRunBytes) {
      if (runLength > 0 && !copyRun(*target, runFrom, runTo, runLength)) return fail();
      runFrom = oldOffsets[i];
      runTo = position;
      runLength = 0;
    }
    setDataOffset(i, position);
    position += stored;
    runLength += stored;
  }
  if (runLength > 0 && !copyRun(*target, runFrom, runTo, runLength)) return fail();

  // The tables and the header go into the new file through the package's
  // own writing code, then the new file takes the old one's name in one
  // rename: no moment without a whole package under that name.
  std::swap(stream_, target);
  // stream_ is the new file here; false because it holds no earlier tables to spare.
  const bool written = writeTables(false) && stream_->Seek(0, zpStream::kBegin) && writeAll(header_, kHeaderSize) &&
                       stream_->Flush() == 0;
  // Swapped back before any failure is handled, so that fail() acts on the new file. Close is
  // checked as well, since buffered bytes may fail only then.
  std::swap(stream_, target);
  const bool closed = target->Close();
  if (!written || !closed || std::rename(newPath.c_str(), path.c_str()) != 0) return fail();
  // The old stream still refers to the replaced file, so the path is opened again. dataEnd_ is
  // then set rather than raised, as the new file can be shorter.
  stream_->Close();
  stream_ = zpStreamFile::Open(path, "r+b");
  if (!stream_) return false;
  dataEnd_ = loadLe64(header_ + header::kNameTableOffset) + loadLe32(header_ + header::kNameTableStoredSize);
  buildLookupTable();
  return true;
}

}  // namespace zp
