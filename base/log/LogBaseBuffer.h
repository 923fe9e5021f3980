// The log block buffer: turns formatted records into a framed, compressed
// and (with a key) encrypted block inside a fixed area. The area is normally
// a mapped cache file, so a block under construction outlives a crash; the
// next buffer built over the same area takes that block over.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "base/log/PtrBuffer.h"

class AutoBuffer;

namespace halden::hlog {

class LogCrypt;

class LogBaseBuffer {
 public:
  LogBaseBuffer(void* area, size_t areaLen, bool compress, const char* pubKey);
  virtual ~LogBaseBuffer();
  LogBaseBuffer(const LogBaseBuffer&) = delete;
  LogBaseBuffer& operator=(const LogBaseBuffer&) = delete;

  // Compresses `src` into `dst`; the bytes written, or -1 on failure.
  virtual int compress(const void* src, size_t srcLen, void* dst, size_t dstCap) = 0;
  // Seals the block (end hour, end magic) and appends it to `out`; then the
  // area is zeroed. A block without payload is not written.
  virtual void flush(AutoBuffer& out);
  // Starts a new block: zeroed area and a fresh header.
  virtual bool reset();
  virtual uint8_t syncMagic() const = 0;
  virtual uint8_t asyncMagic() const = 0;

  PtrBuffer& getData() { return buff_; }
  bool isCrypt() const { return crypt_; }
  const LogCrypt& crypt() const { return *logCrypt_; }

  // Appends one record to the block; false when nothing was added.
  bool write(const void* data, size_t len);
  // Appends a synchronous frame of `data` (plain text) to `out`.
  bool write(const void* data, size_t len, AutoBuffer& out);

 protected:
  bool compressFlag() const { return compress_; }

 private:
  // Zeroes the area up to the last byte that may have been written.
  void zeroArea();

  PtrBuffer buff_;
  bool compress_;
  std::unique_ptr<LogCrypt> logCrypt_;
  bool crypt_;
  size_t pending_ = 0;  // plain bytes at the payload's end, not yet enciphered
  // Every byte of the area from here on is 0: zeroing the area (after each
  // block, the block format's rule) then costs only what was written, not
  // the whole area. Unknown at first (a block left by a crash may be there).
  size_t dirtyEnd_ = 0;
};

}  // namespace halden::hlog
