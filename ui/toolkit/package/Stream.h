// The package's only access to its bytes: a C file or a caller's memory
// block. Reads and writes answer the bytes they really moved.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

namespace zp {

class zpStream {
 public:
  enum Origin { kBegin = 0, kCurrent = 1, kEnd = 2 };

  virtual ~zpStream() = default;
  // Ends the stream: a file is closed (false when that fails to write it out).
  virtual bool Close() = 0;
  // 0 on success.
  virtual int Flush() = 0;
  // False when the position would fall below 0 or the file cannot seek.
  virtual bool Seek(int64_t offset, Origin origin) = 0;
  virtual uint64_t Tell() = 0;
  virtual uint64_t Read(void* buffer, uint64_t bytes) = 0;
  virtual uint64_t Write(const void* buffer, uint64_t bytes) = 0;
};

class zpStreamFile final : public zpStream {
 public:
  // Null when the file cannot be opened with this fopen mode.
  static std::unique_ptr<zpStreamFile> Open(const std::string& path, const char* mode);
  ~zpStreamFile() override;

  bool Close() override;
  int Flush() override;
  bool Seek(int64_t offset, Origin origin) override;
  uint64_t Tell() override;
  uint64_t Read(void* buffer, uint64_t bytes) override;
  uint64_t Write(const void* buffer, uint64_t bytes) override;

 private:
  explicit zpStreamFile(std::FILE* file) : file_(file) {}
  std::FILE* file_;
};

// Reads a block it does not own; writes nothing. The end origin counts back
// from the end: Seek(n, kEnd) puts the position n bytes before it.
class zpStreamBuf final : public zpStream {
 public:
  zpStreamBuf(const void* block, uint64_t size) : block_(static_cast<const uint8_t*>(block)), size_(size) {}

  bool Close() override { return true; }
  int Flush() override { return 0; }
  bool Seek(int64_t offset, Origin origin) override;
  uint64_t Tell() override { return position_; }
  // The smaller of `bytes` and what is left; nothing at or past the end.
  uint64_t Read(void* buffer, uint64_t bytes) override;
  uint64_t Write(const void*, uint64_t) override { return 0; }

 private:
  const uint8_t* block_;
  uint64_t size_;
  uint64_t position_ = 0;
};

}  // namespace zp
