/*
 * Compresses log records with one Zstandard context kept for the object's whole life, so a record
 * can refer back to earlier ones. compress flushes after each record, which makes the bytes stored
 * so far decodable without waiting for later ones, and reset clears the session. Without a context
 * compress returns -1.
 */
#include "base/log/LogZstdBuffer.h"

#include <zstd.h>

namespace halden::hlog {

namespace {
ZSTD_CCtx* ctx(void* p) { return static_cast<ZSTD_CCtx*>(p); }
}  // namespace

LogZstdBuffer::LogZstdBuffer(void* area, size_t areaLen, bool compress, const char* pubKey, int level)
    : LogBaseBuffer(area, areaLen, compress, pubKey), cctx_(ZSTD_createCCtx()) {
  if (cctx_) {
    ZSTD_CCtx_setParameter(ctx(cctx_), ZSTD_c_compressionLevel, level);
    ZSTD_CCtx_setParameter(ctx(cctx_), ZSTD_c_windowLog, 16);
  }
}

LogZstdBuffer::~LogZstdBuffer() {
  if (cctx_) {
    ZSTD_outBuffer out{nullptr, 0, 0};
    ZSTD_endStream(ctx(cctx_), &out);
    ZSTD_freeCCtx(ctx(cctx_));
  }
}

int LogZstdBuffer::compress(const void* src, size_t srcLen, void* dst, size_t dstCap) {
  if (!cctx_) return -1;
  ZSTD_inBuffer in{src, srcLen, 0};
  ZSTD_outBuffer out{dst, dstCap, 0};
  size_t remaining;
  do {
    // Repeats while zstd still holds bytes of this record and dst has room; 0 means that
    // everything is out.
    remaining = ZSTD_compressStream2(ctx(cctx_), &out, &in, ZSTD_e_flush);
    if (ZSTD_isError(remaining)) return -1;
  } while (remaining != 0 && out.pos < out.size);
  return static_cast<int>(out.pos);
}

void LogZstdBuffer::flush(AutoBuffer& out) {
  if (cctx_) {
    // Nothing more is produced: the frame stays open, as the block format expects.
    ZSTD_inBuffer in{nullptr, 0, 0};
    ZSTD_outBuffer none{nullptr, 0, 0};
    ZSTD_compressStream2(ctx(cctx_), &none, &in, ZSTD_e_end);
  }
  LogBaseBuffer::flush(out);
}

bool LogZstdBuffer::reset() {
  if (!LogBaseBuffer::reset()) return false;
  // Session only: the level and window log set in the constructor stay in force.
  if (compressFlag() && cctx_) ZSTD_CCtx_reset(ctx(cctx_), ZSTD_reset_session_only);
  return true;
}

}  // namespace halden::hlog
