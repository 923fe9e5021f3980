// The skin package library: many named files in one container (a file, or a
// block of memory), found by a hash of their names that ignores the case of
// ASCII letters and treats '\' and '/' alike. The format is in
// PackageFormat.h. The system itself opens packages read-only over memory
// (OpenMemoryPackage); writable packages serve the packing tools.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace zp {

class IReadFile {
 public:
  virtual ~IReadFile() = default;
  // The readable size: a stored file's stored size, a compressed file's
  // uncompressed size.
  virtual uint32_t GetSize() const = 0;
  // What is known to be present of it (a file may be written piece by piece).
  virtual uint32_t GetAvailableSize() const = 0;
  // The entry's flags at opening.
  virtual uint32_t GetFlags() const = 0;
  // Sets the read position, clamped to the readable size.
  virtual void Seek(uint32_t position) = 0;
  virtual uint32_t Tell() const = 0;
  // Answers the bytes read; 0 at the end, or when the stored bytes cannot
  // be read or inflated (the position then stays).
  virtual uint32_t Read(void* buffer, uint32_t count) = 0;
};

class IWriteFile {
 public:
  virtual ~IWriteFile() = default;
  // The entry's stored size: what can be written.
  virtual uint32_t GetSize() const = 0;
  virtual uint32_t GetFlags() const = 0;
  virtual void Seek(uint32_t position) = 0;
  virtual uint32_t Tell() const = 0;
  // Writes up to the size; answers the bytes written (0 when the entry is gone).
  virtual uint32_t Write(const void* buffer, uint32_t count) = 0;
};

// Called by Defrag for every entry; false cancels the compaction.
using DefragCallback = bool (*)(const char16_t* name, uint32_t uncompressedSize, void* user);

class IPackage {
 public:
  // A writable package removes its deleted entries and flushes; the stream
  // is closed. Read and write files must be closed before.
  virtual ~IPackage() = default;

  virtual bool IsReadOnly() const = 0;
  // The path given at opening; empty for a memory package.
  virtual std::u16string GetPackageFileName() const = 0;
  virtual bool HasFile(std::u16string_view name) const = 0;
  // Null when no live entry has the name, when its stored bytes lie outside
  // the package, or when a compressed file's chunk table is unusable.
  virtual IReadFile* OpenFile(std::u16string_view name) = 0;
  virtual void CloseWriteFile(IWriteFile* file) = 0;
  virtual void CloseFile(IReadFile* file) = 0;
  // Entry records, deleted ones included.
  virtual uint32_t GetFileCount() const = 0;
  // Any output may be null; false when no live entry has the name.
  virtual bool GetFileInfoByName(std::u16string_view name, uint32_t* uncompressedSize, uint32_t* storedSize,
                                 uint32_t* flags, uint32_t* availableSize, uint64_t* extra) const = 0;
  // The name is cut to bufferLength - 1 units and terminated; false when the
  // index is not below the count.
  virtual bool GetFileInfoByIndex(uint32_t index, char16_t* nameBuffer, uint32_t bufferLength,
                                  uint32_t* uncompressedSize, uint32_t* storedSize, uint32_t* flags,
                                  uint32_t* availableSize, uint64_t* extra) const = 0;
  // Adds the first `size` bytes of a disk file, compressed in chunks when
  // flag bit 1 is set (a chunk size of 0 takes the header's); a live entry of
  // the same name is replaced. False on a read-only package, or when the file
  // cannot be read or the package written (nothing is then replaced).
  virtual bool AddFile(std::u16string_view name, std::u16string_view diskPath, uint32_t size, uint32_t flags,
                       uint32_t* storedSize, uint32_t* outFlags, uint32_t chunkSize) = 0;
  // Reserves a file's space and answers a write file over it; the caller
  // writes the stored bytes (a compressed file's chunk table and scrambled
  // chunks included). Null on a read-only package.
  virtual IWriteFile* CreateFile(std::u16string_view name, uint32_t uncompressedSize, uint32_t storedSize,
                                 uint32_t chunkSize, uint32_t flags, uint32_t extraLow, uint32_t extraHigh) = 0;
  virtual IWriteFile* OpenFileToWrite(std::u16string_view name) = 0;
  virtual bool RemoveFile(std::u16string_view name) = 0;
  virtual bool IsDirty() const = 0;
  // Writes the tables and the header of a dirty, writable package. False on
  // a read-only package or when a write fails (the package stays dirty).
  virtual bool Flush() = 0;
  // Compacts a clean, writable file package into a new file that replaces it.
  virtual bool Defrag(DefragCallback callback, void* user) = 0;
  virtual uint32_t GetUserDataSize() const = 0;
  virtual bool WriteUserData(std::u16string_view name, const void* data, uint32_t length) = 0;
  virtual bool ReadUserData(std::u16string_view name, void* data, uint32_t length) const = 0;
};

// A read-only package over a block that must outlive it; null when the block
// is not a package.
std::unique_ptr<IPackage> OpenMemoryPackage(const void* block, uint64_t size);
// A new, empty package file (replacing what was at `path`), writable; null
// when the file cannot be made or the chunk size is below 4096 or the entry
// size is 1 to 47 (0 means 48).
std::unique_ptr<IPackage> CreatePackage(std::u16string_view path, uint32_t defaultChunkSize, uint32_t entrySize);
// An existing package file opened writable; null when it is not a package of
// version "1000".
std::unique_ptr<IPackage> OpenPackageForWriting(std::u16string_view path);

}  // namespace zp
