// A file opened for writing its stored bytes in place, up to the entry's
// stored size; every write moves the entry's available size along.
#pragma once

#include <cstdint>

#include "ui/toolkit/package/IPackage.h"

namespace zp {

class Package;

class WriteFile final : public IWriteFile {
 public:
  WriteFile(Package& package, uint32_t index);
  ~WriteFile() override;

  uint32_t GetSize() const override { return size_; }
  uint32_t GetFlags() const override { return flags_; }
  void Seek(uint32_t position) override;
  uint32_t Tell() const override { return position_; }
  uint32_t Write(const void* buffer, uint32_t count) override;

 private:
  Package& package_;
  uint64_t dataOffset_;
  uint64_t nameHash_;
  uint32_t flags_;
  uint32_t size_;
  uint32_t position_ = 0;
};

}  // namespace zp
