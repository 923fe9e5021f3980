// Files opened for reading: a stored file reads its bytes as they lie; a
// compressed one inflates its single stream or the chunks a read touches,
// keeping what it inflated for later reads until it is closed.
#pragma once

#include <cstdint>
#include <vector>

#include "ui/toolkit/package/Allocation.h"
#include "ui/toolkit/package/IPackage.h"

namespace zp {

class Package;

class File final : public IReadFile {
 public:
  File(Package& package, uint32_t index);
  ~File() override;

  uint32_t GetSize() const override { return size_; }
  uint32_t GetAvailableSize() const override;
  uint32_t GetFlags() const override { return flags_; }
  void Seek(uint32_t position) override;
  uint32_t Tell() const override { return position_; }
  uint32_t Read(void* buffer, uint32_t count) override;

 private:
  Package& package_;
  uint64_t dataOffset_;
  uint64_t nameHash_;
  uint32_t flags_;
  uint32_t size_;
  uint32_t position_ = 0;
};

class CompressedFile final : public IReadFile {
 public:
  // Reads and checks the chunk table; a file that fails is unusable.
  CompressedFile(Package& package, uint32_t index, uint32_t chunkSize);
  ~CompressedFile() override;

  bool IsUsable() const { return usable_; }
  uint32_t GetSize() const override { return uncompressedSize_; }
  uint32_t GetAvailableSize() const override;
  uint32_t GetFlags() const override { return usable_ ? flags_ : flags_ | kUnusable; }
  void Seek(uint32_t position) override { position_ = position < uncompressedSize_ ? position : uncompressedSize_; }
  uint32_t Tell() const override { return position_; }
  uint32_t Read(void* buffer, uint32_t count) override;

 private:
  static constexpr uint32_t kUnusable = 1;

  bool checkChunkTable() const;
  bool readWhole(uint8_t* buffer, uint32_t count);
  bool readChunk(uint32_t chunk, uint32_t offset, uint32_t length, uint8_t* destination);
  // Reads `stored` bytes at `offset` of the file and inflates them into
  // `target` (`length` bytes, exactly), or copies them when raw.
  bool inflateInto(uint64_t offset, uint32_t stored, uint8_t* target, uint32_t length, bool raw);

  Package& package_;
  uint64_t dataOffset_;
  uint64_t nameHash_;
  uint32_t chunkSize_;
  uint32_t flags_;
  uint32_t storedSize_;
  uint32_t uncompressedSize_;
  uint32_t position_ = 0;
  uint64_t chunkCount_ = 0;
  std::vector<uint32_t> chunkTable_;
  Bytes whole_;  // the single-chunk file, once read in part
  std::vector<Bytes> chunks_;
  std::vector<bool> cached_;
  bool wholeCached_ = false;
  bool usable_ = true;
};

}  // namespace zp
