// The in-memory package: the header image, the entry records as one byte
// array, the names, and a lookup table of entry indexes by name hash (open
// addressing, at most a quarter full). Reading is in Package.cpp, writing in
// PackageWriter.cpp.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ui/toolkit/package/Allocation.h"
#include "ui/toolkit/package/IPackage.h"
#include "ui/toolkit/package/PackageFormat.h"
#include "ui/toolkit/package/Stream.h"

namespace zp {

class Package final : public IPackage {
 public:
  static constexpr int kNotFound = -1;

  // What to open: a memory block (read-only), an existing file (read-only,
  // or writable), or a new file.
  struct Source {
    enum Kind { kMemory, kFile, kNewFile } kind = kMemory;
    std::u16string path;
    const void* block = nullptr;
    uint64_t size = 0;
    bool writable = false;
    uint32_t defaultChunkSize = 0;  // new files
    uint32_t entrySize = 0;         // new files
  };

  explicit Package(const Source& source);
  ~Package() override;
  Package(const Package&) = delete;
  Package& operator=(const Package&) = delete;

  // A package without a stream did not open.
  bool IsOpen() const { return stream_ != nullptr; }

  bool IsReadOnly() const override { return readOnly_; }
  std::u16string GetPackageFileName() const override { return path_; }
  bool HasFile(std::u16string_view name) const override;
  IReadFile* OpenFile(std::u16string_view name) override;
  void CloseWriteFile(IWriteFile* file) override;
  void CloseFile(IReadFile* file) override;
  uint32_t GetFileCount() const override { return entryCount(); }
  bool GetFileInfoByName(std::u16string_view name, uint32_t* uncompressedSize, uint32_t* storedSize, uint32_t* flags,
                         uint32_t* availableSize, uint64_t* extra) const override;
  bool GetFileInfoByIndex(uint32_t index, char16_t* nameBuffer, uint32_t bufferLength, uint32_t* uncompressedSize,
                          uint32_t* storedSize, uint32_t* flags, uint32_t* availableSize,
                          uint64_t* extra) const override;
  bool AddFile(std::u16string_view name, std::u16string_view diskPath, uint32_t size, uint32_t flags,
               uint32_t* storedSize, uint32_t* outFlags, uint32_t chunkSize) override;
  IWriteFile* CreateFile(std::u16string_view name, uint32_t uncompressedSize, uint32_t storedSize, uint32_t chunkSize,
                         uint32_t flags, uint32_t extraLow, uint32_t extraHigh) override;
  IWriteFile* OpenFileToWrite(std::u16string_view name) override;
  bool RemoveFile(std::u16string_view name) override;
  bool IsDirty() const override { return dirty_; }
  bool Flush() override;
  bool Defrag(DefragCallback callback, void* user) override;
  uint32_t GetUserDataSize() const override { return entrySize_ - kMinEntrySize; }
  bool WriteUserData(std::u16string_view name, const void* data, uint32_t length) override;
  bool ReadUserData(std::u16string_view name, void* data, uint32_t length) const override;

  // For the file objects: the stream, the object that last positioned it,
  // and the entries.
  zpStream& stream() { return *stream_; }
  bool isAccessor(const void* file) const { return accessor_ == file; }
  void setAccessor(const void* file) { accessor_ = file; }
  void forgetAccessor(const void* file) {
    if (accessor_ == file) accessor_ = nullptr;
  }
  int findEntry(uint64_t hash) const;
  uint64_t nameHash(uint32_t i) const;
  uint64_t dataOffset(uint32_t i) const;
  uint32_t storedSize(uint32_t i) const;
  uint32_t uncompressedSize(uint32_t i) const;
  uint32_t flags(uint32_t i) const;
  uint32_t chunkSize(uint32_t i) const;
  uint32_t availableSize(uint32_t i) const;
  void setAvailableSize(uint32_t i, uint32_t size);
  uint32_t defaultChunkSize() const;
  void markDirty() { dirty_ = true; }

 private:
  uint8_t* entryAt(uint32_t i) { return entries_.data() + static_cast<size_t>(i) * entrySize_; }
  const uint8_t* entryAt(uint32_t i) const { return entries_.data() + static_cast<size_t>(i) * entrySize_; }
  uint32_t entryCount() const { return static_cast<uint32_t>(names_.size()); }
  bool live(uint32_t i) const { return !(flags(i) & kFlagDeleted); }
  void setFlags(uint32_t i, uint32_t flags);
  void setStoredSize(uint32_t i, uint32_t size);
  void setDataOffset(uint32_t i, uint64_t offset);
  int findLive(std::u16string_view name) const;
  void fillInfo(uint32_t i, uint32_t* uncompressedSize, uint32_t* storedSize, uint32_t* flags, uint32_t* availableSize,
                uint64_t* extra) const;
  // The stream's size, from its end; the stream is left there.
  uint64_t sourceSize();

  bool readHeader();
  bool readEntryTable();
  bool readNameTable();
  // Reads `stored` bytes at `offset` into `out` (out.size() bytes): raw when
  // the sizes are equal, else inflated, which must give exactly out.size().
  bool readTable(uint64_t offset, uint32_t stored, Bytes& out);
  bool buildLookupTable();

  // The writer (PackageWriter.cpp).
  bool createHeader(uint32_t defaultChunkSize, uint32_t entrySize);
  struct NewEntry;
  // Places a new entry needing `space` bytes, keeping the table in data
  // offset order; answers its index.
  uint32_t insertEntry(const NewEntry& record, std::u16string_view name, uint64_t space);
  bool insertLookup(uint64_t hash, uint32_t index);
  // Flags a live entry of this hash deleted; answers its index or kNotFound.
  int replaceLive(uint64_t hash);
  // Writes a disk file's chunks at the entry's offset; answers the stored size.
  bool writeCompressedChunks(uint32_t index, uint32_t size, uint32_t chunk, std::FILE* disk, uint32_t* stored);
  bool copyStoredFile(uint32_t index, uint32_t size, std::FILE* disk);
  bool writeTables(bool keepOldPlace);
  bool writeAll(const void* bytes, uint64_t count);
  void removeDeletedEntries();
  bool copyRun(zpStream& target, uint64_t from, uint64_t to, uint64_t length);

  std::u16string path_;
  std::unique_ptr<zpStream> stream_;
  uint8_t header_[128] = {};
  uint32_t entrySize_ = kMinEntrySize;
  Bytes entries_;
  std::vector<std::u16string> names_;
  std::vector<int32_t> lookup_;
  uint32_t lookupMask_ = 0;
  uint64_t dataEnd_ = 0;
  const void* accessor_ = nullptr;
  bool readOnly_ = true;
  bool dirty_ = false;
};

}  // namespace zp
