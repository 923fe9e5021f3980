// Block buffer whose payload is a Zstandard stream (window log 16), flushed
// after every record; the frame is never ended.
#pragma once

#include "base/log/LogBaseBuffer.h"

namespace halden::hlog {

class LogZstdBuffer : public LogBaseBuffer {
 public:
  LogZstdBuffer(void* area, size_t areaLen, bool compress, const char* pubKey, int level);
  ~LogZstdBuffer() override;

  int compress(const void* src, size_t srcLen, void* dst, size_t dstCap) override;
  void flush(AutoBuffer& out) override;
  bool reset() override;
  uint8_t syncMagic() const override { return isCrypt() ? 0x0A : 0x0B; }
  uint8_t asyncMagic() const override { return isCrypt() ? 0x0C : 0x0D; }

 private:
  void* cctx_;  // ZSTD_CCtx, kept out of the header
};

}  // namespace halden::hlog
