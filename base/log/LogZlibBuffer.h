// Block buffer whose payload is a raw deflate stream, flushed after every
// record and never finished.
#pragma once

#include <memory>

#include "base/log/LogBaseBuffer.h"

namespace halden::hlog {

class LogZlibBuffer : public LogBaseBuffer {
 public:
  LogZlibBuffer(void* area, size_t areaLen, bool compress, const char* pubKey);
  ~LogZlibBuffer() override;

  int compress(const void* src, size_t srcLen, void* dst, size_t dstCap) override;
  void flush(AutoBuffer& out) override;
  bool reset() override;
  uint8_t syncMagic() const override { return isCrypt() ? 0x06 : 0x08; }
  uint8_t asyncMagic() const override { return isCrypt() ? 0x07 : 0x09; }

 private:
  void endStream();

  struct Stream;
  std::unique_ptr<Stream> stream_;
};

}  // namespace halden::hlog
