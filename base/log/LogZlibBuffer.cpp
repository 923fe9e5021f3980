/*
 * Compresses a block's records as one raw deflate stream, which reset opens and flush ends.
 * compress returns -1 without an open stream, as with a block taken over from an earlier process,
 * until a flush lets a new block begin.
 */
#include "base/log/LogZlibBuffer.h"

#include <zlib.h>

namespace halden::hlog {

struct LogZlibBuffer::Stream {
  z_stream z{};
  bool active = false;
};

LogZlibBuffer::LogZlibBuffer(void* area, size_t areaLen, bool compress, const char* pubKey)
    : LogBaseBuffer(area, areaLen, compress, pubKey), stream_(std::make_unique<Stream>()) {}

LogZlibBuffer::~LogZlibBuffer() { endStream(); }

void LogZlibBuffer::endStream() {
  if (stream_->active) {
    // Released without finishing: no final deflate block is produced.
    deflateEnd(&stream_->z);
    stream_->active = false;
  }
}

int LogZlibBuffer::compress(const void* src, size_t srcLen, void* dst, size_t dstCap) {
  if (!stream_->active) return -1;
  z_stream& z = stream_->z;
  z.next_in = static_cast<Bytef*>(const_cast<void*>(src));
  z.avail_in = static_cast<uInt>(srcLen);
  z.next_out = static_cast<Bytef*>(dst);
  z.avail_out = static_cast<uInt>(dstCap);
  int ret;
  do {
    // The sync flush pushes out all input so far, so a record can be inflated without later ones.
    // Z_BUF_ERROR only means no progress was possible.
    ret = deflate(&z, Z_SYNC_FLUSH);
    if (ret != Z_OK && ret != Z_BUF_ERROR) return -1;
  } while (z.avail_out == 0 && ret == Z_OK);  // more output may be pending
  return static_cast<int>(dstCap - z.avail_out);
}

void LogZlibBuffer::flush(AutoBuffer& out) {
  endStream();
  LogBaseBuffer::flush(out);
}

bool LogZlibBuffer::reset() {
  if (!LogBaseBuffer::reset()) return false;
  if (!compressFlag()) return true;
  // Must come before the struct is overwritten, or the old stream's memory would leak.
  endStream();
  stream_->z = z_stream{};
  stream_->z.zalloc = Z_NULL;
  stream_->z.zfree = Z_NULL;
  stream_->z.opaque = Z_NULL;
  // Negative window bits select raw deflate, without zlib header or checksum.
  if (deflateInit2(&stream_->z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK) return false;
  stream_->active = true;
  return true;
}

}  // namespace halden::hlog
