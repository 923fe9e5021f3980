#include "base/log/LogBaseBuffer.h"

#include <algorithm>
#include <cstring>

#include "base/log/AutoBuffer.h"
#include "base/log/LogCrypt.h"

namespace halden::hlog {

namespace {
constexpr size_t kMinArea = LogCrypt::kHeaderLen + LogCrypt::kTailLen;
}  // namespace

LogBaseBuffer::LogBaseBuffer(void* area, size_t areaLen, bool compress, const char* pubKey)
    : compress_(compress), logCrypt_(std::make_unique<LogCrypt>(pubKey)), crypt_(logCrypt_->IsCrypt()) {
  buff_.Attach(area, areaLen);
  dirtyEnd_ = areaLen;
  if (!area) {
    buff_.Reset();
    return;
  }
  uint8_t* p = static_cast<uint8_t*>(area);
  uint32_t payload = 0;
  if (areaLen >= kMinArea && logCrypt_->takeOver(p, areaLen, payload)) {
    // A block left by an earlier process. Keep it self-consistent: a stored
    // length that runs past the area is cut to what the area holds, leaving
    // room for the end magic.
    const size_t maxPayload = areaLen - LogCrypt::kHeaderLen - LogCrypt::kTailLen;
    if (payload > maxPayload) {
      payload = static_cast<uint32_t>(maxPayload);
      LogCrypt::setPayloadLength(p, payload);
    }
    buff_.Length(0, LogCrypt::kHeaderLen + payload);
  } else {
    buff_.Length(0, 0);
  }
}

LogBaseBuffer::~LogBaseBuffer() = default;

bool LogBaseBuffer::reset() {
  // An area without room for a header and its end magic can hold no block.
  if (!buff_.Ptr() || buff_.MaxLength() < kMinArea) return false;
  zeroArea();
  buff_.Length(0, 0);
  pending_ = 0;
  logCrypt_->setHeader(buff_.Ptr(), compress_, asyncMagic());
  buff_.Length(LogCrypt::kHeaderLen, LogCrypt::kHeaderLen);
  dirtyEnd_ = LogCrypt::kHeaderLen;
  return true;
}

void LogBaseBuffer::flush(AutoBuffer& out) {
  if (!buff_.Ptr()) return;
  uint8_t* p = buff_.Ptr();
  const size_t len = buff_.Length();
  if (LogCrypt::payloadLength(p, len) != 0 && len >= LogCrypt::kHeaderLen &&
      len + LogCrypt::kTailLen <= buff_.MaxLength()) {
    LogCrypt::updateEndHour(p);
    LogCrypt::setTail(p + len, LogCrypt::kMagicEnd);
    buff_.Length(len + LogCrypt::kTailLen, len + LogCrypt::kTailLen);
    dirtyEnd_ = std::max(dirtyEnd_, buff_.Length());
    out.Write(p, buff_.Length());
  }
  zeroArea();
  buff_.Length(0, 0);
  pending_ = 0;
}

bool LogBaseBuffer::write(const void* data, size_t len) {
  if (!data || len == 0 || !buff_.Ptr()) return false;
  if (buff_.Length() == 0 && !reset()) return false;
  uint8_t* p = buff_.Ptr();
  const size_t oldLen = buff_.Length();
  // Leave room for the end magic that flush adds.
  const size_t room = buff_.MaxLength() - oldLen - LogCrypt::kTailLen;
  size_t produced;
  if (compress_) {
    // The compressor may use all the room it is given, so it is given what
    // one record can take (both compressors stay far below len + len / 8 +
    // 1 KiB, frame and flush marks included); what it produces does not
    // depend on the room.
    const size_t cap = std::min(room, len + len / 8 + 1024);
    dirtyEnd_ = std::max(dirtyEnd_, oldLen + cap);
    const int n = compress(data, len, p + oldLen, cap);
    if (n < 0) return false;
    produced = static_cast<size_t>(n);
  } else {
    produced = std::min(len, room);
    std::memcpy(p + oldLen, data, produced);
    dirtyEnd_ = std::max(dirtyEnd_, oldLen + produced);
  }
  // The pending plain bytes of the last record and the new bytes are
  // enciphered together, so every complete 8-byte group counted from the
  // payload start is enciphered exactly once.
  const size_t start = oldLen - pending_;
  const size_t total = pending_ + produced;
  const size_t newPending = logCrypt_->encipherInPlace(p + start, total);
  buff_.Length(start + total, start + total);
  LogCrypt::addToPayloadLength(p, static_cast<uint32_t>(produced));
  pending_ = newPending;
  return true;
}

void LogBaseBuffer::zeroArea() {
  std::memset(buff_.Ptr(), 0, std::min(dirtyEnd_, buff_.MaxLength()));
  dirtyEnd_ = 0;
}

bool LogBaseBuffer::write(const void* data, size_t len, AutoBuffer& out) {
  if (!data || len == 0) return false;
  logCrypt_->frameSync(data, len, out, syncMagic());
  return true;
}

}  // namespace halden::hlog
