/*
 * Opens a package from memory or a file and answers name lookups and entry queries from tables
 * held in memory. Opening is a chain: the header gives places and sizes, the entry table the
 * record count, the name table a name per record, and the lookup table indexes the records by
 * hash. A failure in the chain drops the stream, which is how the factory functions learn of it. A
 * lookup goes from name to hash to slot to record, passing over deleted records.
 */
#include "ui/toolkit/package/Package.h"

#include <zlib.h>

#include <cstring>

#include "support/LittleEndian.h"
#include "support/TextConv.h"
#include "ui/toolkit/package/PackageFormat.h"
#include "ui/toolkit/package/ReadFile.h"
#include "ui/toolkit/package/WriteFile.h"

namespace zp {

using support::loadLe32;
using support::loadLe64;
using support::storeLe32;
using support::storeLe64;

// The readers run in this order because each later one sizes its work from entrySize_, entries_ or
// names_ as the one before left them. A new file gets its header first and then passes the same
// checks as an existing one. A failure leaves stream_ null, which also keeps the destructor from
// flushing half-read tables.
Package::Package(const Source& source) {
  switch (source.kind) {
    case Source::kMemory:
      if (!source.block) return;
      stream_ = std::make_unique<zpStreamBuf>(source.block, source.size);
      break;
    case Source::kFile:
      readOnly_ = !source.writable;
      stream_ = zpStreamFile::Open(support::utf16ToUtf8(source.path), readOnly_ ? "rb" : "r+b");
      break;
    case Source::kNewFile:
      readOnly_ = false;
      stream_ = zpStreamFile::Open(support::utf16ToUtf8(source.path), "w+b");
      if (stream_ && !createHeader(source.defaultChunkSize, source.entrySize)) stream_.reset();
      break;
  }
  if (!stream_) return;
  if (!readHeader() || !readEntryTable() || !readNameTable() || !buildLookupTable()) {
    stream_.reset();
    return;
  }
  if (source.kind != Source::kMemory) path_ = source.path;
}

// Deleted records are erased only here, since erasing shifts the indexes after them; Flush then
// writes the shortened tables.
Package::~Package() {
  if (!stream_) return;
  if (!readOnly_) {
    removeDeletedEntries();
    Flush();
  }
  stream_->Close();
}

uint64_t Package::nameHash(uint32_t i) const { return loadLe64(entryAt(i) + entry::kNameHash); }
uint64_t Package::dataOffset(uint32_t i) const { return loadLe64(entryAt(i) + entry::kDataOffset); }
uint32_t Package::storedSize(uint32_t i) const { return loadLe32(entryAt(i) + entry::kStoredSize); }
uint32_t Package::uncompressedSize(uint32_t i) const { return loadLe32(entryAt(i) + entry::kUncompressedSize); }
uint32_t Package::flags(uint32_t i) const { return loadLe32(entryAt(i) + entry::kFlags); }
uint32_t Package::chunkSize(uint32_t i) const { return loadLe32(entryAt(i) + entry::kChunkSize); }
uint32_t Package::availableSize(uint32_t i) const { return loadLe32(entryAt(i) + entry::kAvailableSize); }
void Package::setAvailableSize(uint32_t i, uint32_t size) { storeLe32(entryAt(i) + entry::kAvailableSize, size); }
void Package::setFlags(uint32_t i, uint32_t value) { storeLe32(entryAt(i) + entry::kFlags, value); }
void Package::setStoredSize(uint32_t i, uint32_t size) { storeLe32(entryAt(i) + entry::kStoredSize, size); }
void Package::setDataOffset(uint32_t i, uint64_t offset) { storeLe64(entryAt(i) + entry::kDataOffset, offset); }
uint32_t Package::defaultChunkSize() const { return loadLe32(header_ + header::kDefaultChunkSize); }

// The stream moves, so the accessor is forgotten and no file object can take the position for its
// own. A failed seek answers 0, which readHeader refuses as too short.
uint64_t Package::sourceSize() {
  accessor_ = nullptr;
  if (!stream_->Seek(0, zpStream::kEnd)) return 0;
  return stream_->Tell();
}

// Demands the order header, entry table, name table; the tables may touch but not overlap. A new
// package passes with both tables empty at offset 128 of a 128-byte file.
bool Package::readHeader() {
  const uint64_t size = sourceSize();
  if (size < kHeaderSize || !stream_->Seek(0, zpStream::kBegin) || stream_->Read(header_, kHeaderSize) != kHeaderSize)
    return false;
  const uint64_t entryOffset = loadLe64(header_ + header::kEntryTableOffset);
  const uint64_t entryStored = loadLe32(header_ + header::kEntryTableStoredSize);
  const uint64_t nameOffset = loadLe64(header_ + header::kNameTableOffset);
  const uint64_t nameStored = loadLe32(header_ + header::kNameTableStoredSize);
  // Offsets are checked against the size before they are added to, so that
  // no sum can wrap.
  if (std::memcmp(header_ + header::kMagic, kMagic, sizeof kMagic) != 0 ||
      loadLe32(header_ + header::kHeaderSize) != kHeaderSize || entryOffset < kHeaderSize || entryOffset > size ||
      entryOffset + entryStored > size || nameOffset < entryOffset + entryStored || nameOffset > size ||
      nameOffset + nameStored > size || defaultChunkSize() < kMinChunkSize)
    return false;
  if (!readOnly_ && std::memcmp(header_ + header::kVersion, kVersion, sizeof kVersion) != 0) return false;
  // Sizes below 48 are refused because the fixed fields are read at offsets up to 40 and
  // GetUserDataSize subtracts 48.
  entrySize_ = loadLe32(header_ + header::kEntrySize);
  if (entrySize_ == 0) entrySize_ = kMinEntrySize;
  if (entrySize_ < kMinEntrySize) return false;
  // The name table ends last, so data appended from here on misses both tables.
  dataEnd_ = nameOffset + nameStored;
  return true;
}

bool Package::readTable(uint64_t offset, uint32_t stored, Bytes& out) {
  if (!stream_->Seek(static_cast<int64_t>(offset), zpStream::kBegin)) return false;
  if (stored == out.size()) return stream_->Read(out.data(), stored) == stored;
  if (out.size() > InflationBound(stored)) return false;
  Bytes packed;
  if (!resizeBytes(packed, stored) || stream_->Read(packed.data(), stored) != stored) return false;
  // `produced` goes in as the room in `out` and comes back as the bytes written; a stream that
  // ends early can give Z_OK with a smaller count, hence the second test.
  uLongf produced = out.size();
  return ::uncompress(out.data(), &produced, packed.data(), stored) == Z_OK && produced == out.size();
}

bool Package::readEntryTable() {
  const uint32_t count = loadLe32(header_ + header::kEntryCount);
  if (count > kMaxEntries) return false;
  // The product is taken in 64 bits so that it cannot wrap. A stored size of 100 has the bound
  // 1032 * 100 + 64 = 103264, so 2151 entries of 48 bytes (103248) pass and 2152 (103296) do not.
  const uint64_t bytes = uint64_t{count} * entrySize_;
  const uint32_t stored = loadLe32(header_ + header::kEntryTableStoredSize);
  // The table is either raw (its stored size) or inflates to it: anything
  // larger than the inflation bound is refused before it is allocated.
  if (bytes != stored && bytes > InflationBound(stored)) return false;
  if (!resizeBytes(entries_, bytes)) return false;
  if (count == 0) return true;
  return readTable(loadLe64(header_ + header::kEntryTableOffset), stored, entries_);
}

// Files are found by the hash in their record, not by these names, so a name table that ends early
// leaves some names empty but the files reachable.
bool Package::readNameTable() {
  const uint32_t count = static_cast<uint32_t>(entries_.size() / entrySize_);
  names_.assign(count, std::u16string());
  if (count == 0) return true;
  const uint32_t stored = loadLe32(header_ + header::kNameTableStoredSize);
  const uint32_t plain = loadLe32(header_ + header::kNameTableSize);
  if (stored == 0 || (plain != stored && plain > InflationBound(stored))) return false;
  Bytes text;
  if (!resizeBytes(text, plain) || !readTable(loadLe64(header_ + header::kNameTableOffset), stored, text)) return false;
  // Line i names entry i; a line longer than a name can be ends the reading.
  const size_t units = text.size() / 2;
  uint32_t line = 0;
  std::u16string current;
  for (size_t i = 0; i < units && line < count; ++i) {
    const auto unit = static_cast<char16_t>(support::loadLe16(text.data() + 2 * i));
    if (unit == u'\n') {
      names_[line++] = std::move(current);
      current.clear();
      continue;
    }
    // The 1024th unit of a line ends everything: this entry keeps its first 1023 units and the
    // entries after it keep empty names.
    if (current.size() == kMaxNameUnits) {
      names_[line] = std::move(current);
      return true;
    }
    current += unit;
  }
  if (line < count && !current.empty()) names_[line] = std::move(current);
  return true;
}

// Deleted records take slots too, but only two live records of one hash count as duplicates; the
// answer is then false although the table has been filled.
bool Package::buildLookupTable() {
  const uint32_t count = entryCount();
  uint32_t slots = 256;
  // 64 entries fit 256 slots, while 65 need 260 and get 512. The count must stay a power of two
  // for lookupMask_ to work.
  while (slots < 4 * uint64_t{count}) {
    if (slots >= kMaxLookupSlots) return false;
    slots *= 2;
  }
  lookupMask_ = slots - 1;
  lookup_.assign(slots, kNotFound);
  bool duplicate = false;
  for (uint32_t i = 0; i < count; ++i) {
    const uint64_t hash = nameHash(i);
    uint32_t slot = static_cast<uint32_t>(hash) & lookupMask_;
    while (lookup_[slot] != kNotFound) {
      const auto other = static_cast<uint32_t>(lookup_[slot]);
      if (live(other) && live(i) && nameHash(other) == hash) duplicate = true;
      slot = (slot + 1) & lookupMask_;
    }
    lookup_[slot] = static_cast<int32_t>(i);
  }
  return !duplicate;
}

// Probes from the hash's low bits until an empty slot, which exists because the table is at most a
// quarter full. Deleted records are stepped over rather than ending the search, so a live record
// added later under the same hash is still reached.
int Package::findEntry(uint64_t hash) const {
  if (lookup_.empty()) return kNotFound;
  uint32_t slot = static_cast<uint32_t>(hash) & lookupMask_;
  while (lookup_[slot] != kNotFound) {
    const auto index = static_cast<uint32_t>(lookup_[slot]);
    if (nameHash(index) == hash && live(index)) return static_cast<int>(index);
    slot = (slot + 1) & lookupMask_;
  }
  return kNotFound;
}

int Package::findLive(std::u16string_view name) const { return findEntry(HashFileName(name)); }

bool Package::HasFile(std::u16string_view name) const { return findLive(name) != kNotFound; }

IReadFile* Package::OpenFile(std::u16string_view name) {
  const int found = findLive(name);
  if (found == kNotFound) return nullptr;
  const auto index = static_cast<uint32_t>(found);
  // The stored bytes must lie inside the package.
  const uint64_t size = sourceSize();
  const uint64_t offset = dataOffset(index);
  // Comparing with size - offset avoids a sum that could wrap; the first test keeps the difference
  // from going below zero.
  if (offset > size || storedSize(index) > size - offset) return nullptr;
  if (!(flags(index) & kFlagCompressed)) return new File(*this, index);
  const uint32_t chunk = chunkSize(index) ? chunkSize(index) : defaultChunkSize();
  auto* file = new CompressedFile(*this, index, chunk);
  if (!file->IsUsable()) {
    delete file;
    return nullptr;
  }
  return file;
}

void Package::CloseFile(IReadFile* file) { delete file; }

void Package::CloseWriteFile(IWriteFile* file) { delete file; }

void Package::fillInfo(uint32_t i, uint32_t* uncompressed, uint32_t* stored, uint32_t* flagsOut, uint32_t* available,
                       uint64_t* extra) const {
  if (uncompressed) *uncompressed = uncompressedSize(i);
  if (stored) *stored = storedSize(i);
  if (flagsOut) *flagsOut = flags(i);
  if (available) *available = availableSize(i);
  if (extra) *extra = loadLe64(entryAt(i) + entry::kExtra);
}

bool Package::GetFileInfoByName(std::u16string_view name, uint32_t* uncompressed, uint32_t* stored, uint32_t* flagsOut,
                                uint32_t* available, uint64_t* extra) const {
  const int index = findLive(name);
  if (index == kNotFound) return false;
  fillInfo(static_cast<uint32_t>(index), uncompressed, stored, flagsOut, available, extra);
  return true;
}

bool Package::GetFileInfoByIndex(uint32_t index, char16_t* nameBuffer, uint32_t bufferLength, uint32_t* uncompressed,
                                 uint32_t* stored, uint32_t* flagsOut, uint32_t* available, uint64_t* extra) const {
  if (index >= entryCount()) return false;
  if (nameBuffer && bufferLength > 0) {
    const std::u16string& name = names_[index];
    // bufferLength is at least 1 here, so the subtraction cannot wrap. With room for 4 units, a
    // six-unit name gives 3 units and a terminator.
    const size_t copied = std::min<size_t>(name.size(), bufferLength - 1);
    std::memcpy(nameBuffer, name.data(), copied * sizeof(char16_t));
    nameBuffer[copied] = 0;
    nameBuffer[bufferLength - 1] = 0;
  }
  fillInfo(index, uncompressed, stored, flagsOut, available, extra);
  return true;
}

// User data starts at byte 48 of the record: an entry size of 64 leaves 16 bytes, and a smaller
// length reads the first of them.
bool Package::ReadUserData(std::u16string_view name, void* data, uint32_t length) const {
  const int index = findLive(name);
  if (length > GetUserDataSize() || index == kNotFound) return false;
  std::memcpy(data, entryAt(static_cast<uint32_t>(index)) + kMinEntrySize, length);
  return true;
}

std::unique_ptr<IPackage> OpenMemoryPackage(const void* block, uint64_t size) {
  Package::Source source;
  source.block = block;
  source.size = size;
  auto package = std::make_unique<Package>(source);
  if (!package->IsOpen()) return nullptr;
  return package;
}

std::unique_ptr<IPackage> CreatePackage(std::u16string_view path, uint32_t defaultChunkSize, uint32_t entrySize) {
  Package::Source source;
  source.kind = Package::Source::kNewFile;
  source.path = path;
  source.defaultChunkSize = defaultChunkSize;
  source.entrySize = entrySize;
  auto package = std::make_unique<Package>(source);
  if (!package->IsOpen()) return nullptr;
  return package;
}

std::unique_ptr<IPackage> OpenPackageForWriting(std::u16string_view path) {
  Package::Source source;
  source.kind = Package::Source::kFile;
  source.path = path;
  source.writable = true;
  auto package = std::make_unique<Package>(source);
  if (!package->IsOpen()) return nullptr;
  return package;
}

}  // namespace zp
