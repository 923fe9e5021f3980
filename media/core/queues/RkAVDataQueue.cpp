#include "media/core/queues/RkAVDataQueue.h"

#include <algorithm>
#include <new>
#include <string>

#include "media/core/utils/RkCoreLog.h"
#include "media/core/utils/RkErrorCode.h"
#include "media/core/utils/RkFrameWrapper.h"
#include "media/core/utils/RkPacketWrapper.h"

namespace {

constexpr const char* kAVDataQueueTag = "RkAVDataQueue";

// A duration or size counts between 0 and this bound, so that no item from a
// damaged stream (negative, unknown or absurd values) can overflow or shrink
// the totals: 2^40 us is about 12.7 days, and the count cap keeps the sum of
// all items far below 2^63.
constexpr int64_t kMaxItemValue = int64_t{1} << 40;

int64_t bounded(int64_t value) { return std::clamp<int64_t>(value, 0, kMaxItemValue); }

// What the item itself says of its duration and size.
void rawInfo(RkPacketWrapper* wrapper, int64_t* duration, int64_t* size) {
  wrapper->getPacketInfo(duration, size, nullptr);
}
void rawInfo(RkFrameWrapper* wrapper, int64_t* duration, int64_t* size) {
  wrapper->getFrameInfo(duration, size, nullptr);
}

}  // namespace

template <class Wrapper>
RkAVDataQueue<Wrapper>::RkAVDataQueue(int64_t maxBufferDurationUs, int64_t maxBufferDurationLimitUs,
                                      int32_t maxItemCount)
    : maxBufferDurationUs_(maxBufferDurationUs),
      maxBufferDurationLimitUs_(std::max(maxBufferDurationUs, maxBufferDurationLimitUs)),
      maxItemCount_(std::max<int32_t>(maxItemCount, 1)) {}

template <class Wrapper>
RkAVDataQueue<Wrapper>::~RkAVDataQueue() {
  stop();
}

template <class Wrapper>
void RkAVDataQueue<Wrapper>::countLocked(Wrapper* wrapper, int64_t sign) {
  int64_t duration = 0, size = 0;
  rawInfo(wrapper, &duration, &size);
  bufferedDurationUs_ += sign * bounded(duration);
  bufferedBytes_ += sign * bounded(size);
}

template <class Wrapper>
bool RkAVDataQueue<Wrapper>::fullLocked() const {
  return static_cast<int64_t>(queue_.size()) >= maxItemCount_;
}

template <class Wrapper>
int RkAVDataQueue<Wrapper>::getEmptyWrapper(Wrapper** out) {
  if (!out) return RK_ERROR_GENERAL_INVALID_ARG;
  *out = nullptr;
  std::unique_lock<std::mutex> lock(mutex_);
  cond_.wait(lock, [this] {
    const bool atCapacity = fullLocked() || (pool_.empty() && bufferedDurationUs_ >= maxBufferDurationUs_);
    return !(atCapacity && writeBlocking_ && !writeInterrupted_ && running_);
  });
  if (!running_) return RK_ERROR_GENERAL_USER_INTERRUPT;
  if (writeInterrupted_) {
    writeInterrupted_ = false;
    return RK_ERROR_GENERAL_TRY_AGAIN;
  }
  if (fullLocked()) return RK_ERROR_GENERAL_TRY_AGAIN;
  if (!pool_.empty()) {
    *out = pool_.front();
    pool_.pop_front();
    return RK_OK;
  }
  if (bufferedDurationUs_ < maxBufferDurationUs_) {
    Wrapper* wrapper = new (std::nothrow) Wrapper();
    if (!wrapper) return RK_ERROR_GENERAL_TRY_AGAIN;
    *out = wrapper;
    return RK_OK;
  }
  return RK_ERROR_GENERAL_TRY_AGAIN;
}

template <class Wrapper>
void RkAVDataQueue<Wrapper>::pushWrapper(Wrapper* wrapper) {
  if (!wrapper) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.push_back(wrapper);
    countLocked(wrapper, +1);
  }
  // Woken after the unlock: a reader woken under the lock would at once
  // block on the mutex the writer still holds, one more sleep per item.
  cond_.notify_all();
}

template <class Wrapper>
int RkAVDataQueue<Wrapper>::popWrapper(Wrapper** out) {
  if (!out) return RK_ERROR_GENERAL_INVALID_ARG;
  *out = nullptr;
  std::unique_lock<std::mutex> lock(mutex_);
  while (queue_.empty() && readBlocking_ && !readInterrupted_) {
    if (!running_) return RK_ERROR_GENERAL_USER_INTERRUPT;
    cond_.wait(lock);
  }
  if (!running_) return RK_ERROR_GENERAL_USER_INTERRUPT;
  if (readInterrupted_) {
    readInterrupted_ = false;
    return RK_ERROR_GENERAL_TRY_AGAIN;
  }
  if (queue_.empty()) return RK_ERROR_GENERAL_TRY_AGAIN;
  // A writer held by the count cap can go on once an item leaves. One held by
  // the duration is not woken here but by recycleWrapper, which every reader
  // calls right after its copy: it then reuses this wrapper rather than make a
  // second one in between, whose spare in the pool would let the next writer
  // past a full queue. (Another wake in that gap, an interrupt, say, still
  // lets it make one, as the pool rule allows.)
  const bool countCapHeld = fullLocked();
  Wrapper* wrapper = queue_.front();
  queue_.pop_front();
  countLocked(wrapper, -1);
  *out = wrapper;
  lock.unlock();
  if (countCapHeld) cond_.notify_all();
  return RK_OK;
}

template <class Wrapper>
void RkAVDataQueue<Wrapper>::recycleWrapper(Wrapper* wrapper) {
  if (!wrapper) return;
  wrapper->clear();  // the reader's own until pooled: its packet or frame is let go outside the lock
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (shrinkPending_ && bufferedDurationUs_ >= maxBufferDurationUs_) {
      delete wrapper;
    } else {
      shrinkPending_ = false;
      pool_.push_back(wrapper);
    }
  }
  cond_.notify_all();
}

template <class Wrapper>
int32_t RkAVDataQueue<Wrapper>::getCount() {
  std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<int32_t>(queue_.size());
}

template <class Wrapper>
int32_t RkAVDataQueue<Wrapper>::getPoolCount() {
  std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<int32_t>(pool_.size());
}

template <class Wrapper>
void RkAVDataQueue<Wrapper>::interruptWrite() {
  std::lock_guard<std::mutex> lock(mutex_);
  writeInterrupted_ = true;
  cond_.notify_all();
}

template <class Wrapper>
void RkAVDataQueue<Wrapper>::interruptRead() {
  std::lock_guard<std::mutex> lock(mutex_);
  readInterrupted_ = true;
  cond_.notify_all();
}

template <class Wrapper>
void RkAVDataQueue<Wrapper>::start() {
  std::lock_guard<std::mutex> lock(mutex_);
  clearAllLocked();
  writeBlocking_ = defaultWriteBlocking_;
  readBlocking_ = defaultReadBlocking_;
  writeInterrupted_ = false;
  readInterrupted_ = false;
  running_ = true;
  cond_.notify_all();
}

template <class Wrapper>
void RkAVDataQueue<Wrapper>::stop() {
  std::lock_guard<std::mutex> lock(mutex_);
  clearAllLocked();
  writeBlocking_ = false;
  readBlocking_ = false;
  writeInterrupted_ = false;
  readInterrupted_ = false;
  running_ = false;
  cond_.notify_all();
}

template <class Wrapper>
void RkAVDataQueue<Wrapper>::flush() {
  std::lock_guard<std::mutex> lock(mutex_);
  clearAllLocked();
  cond_.notify_all();
}

template <class Wrapper>
void RkAVDataQueue<Wrapper>::clearAllLocked() {
  for (Wrapper* wrapper : queue_) delete wrapper;  // the destructor clears, releasing the packet or frame
  for (Wrapper* wrapper : pool_) delete wrapper;
  queue_.clear();
  pool_.clear();
  bufferedDurationUs_ = 0;
  bufferedBytes_ = 0;
}

template <class Wrapper>
void RkAVDataQueue<Wrapper>::removeBackLocked() {
  Wrapper* wrapper = queue_.back();
  queue_.pop_back();
  countLocked(wrapper, -1);
  delete wrapper;
}

template <class Wrapper>
void RkAVDataQueue<Wrapper>::expandQueueMaxBufferDuration(int64_t durationUs) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (expandLogCount_ % 10 == 0) {
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, kAVDataQueueTag,
                "expandQueueMaxBufferDuration BufferDurationUs(cur:%lld max:%lld maxLimit:%lld expand:%lld), "
                "m_nExpandPrintLogCount:%d.\n",
                static_cast<long long>(bufferedDurationUs_), static_cast<long long>(maxBufferDurationUs_),
                static_cast<long long>(maxBufferDurationLimitUs_), static_cast<long long>(durationUs),
                expandLogCount_);
  }
  expandLogCount_ = expandLogCount_ == INT32_MAX ? 0 : expandLogCount_ + 1;
  maxBufferDurationUs_ = std::min(std::max(maxBufferDurationUs_, durationUs), maxBufferDurationLimitUs_);
  // A writer waiting at the old maximum may go on now.
  cond_.notify_all();
}

template <class Wrapper>
void RkAVDataQueue<Wrapper>::reduceQueueMaxBufferDuration(int64_t durationUs) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (reduceLogCount_ % 10 == 0) {
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, kAVDataQueueTag,
                "reduceQueueMaxBufferDuration BufferDurationUs(cur:%lld max:%lld maxLimit:%lld reduce:%lld),"
                "m_nReducePrintLogCount:%d.\n",
                static_cast<long long>(bufferedDurationUs_), static_cast<long long>(maxBufferDurationUs_),
                static_cast<long long>(maxBufferDurationLimitUs_), static_cast<long long>(durationUs),
                reduceLogCount_);
  }
  reduceLogCount_ = reduceLogCount_ == INT32_MAX ? 0 : reduceLogCount_ + 1;
  if (durationUs < maxBufferDurationUs_) {
    maxBufferDurationUs_ = durationUs;
    shrinkPending_ = true;
  }
}

template <class Wrapper>
void RkAVDataQueue<Wrapper>::replaceEndingEventTypeFlag(uint32_t oldFlags, uint32_t newFlags) {
  std::lock_guard<std::mutex> lock(mutex_);
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, kAVDataQueueTag, "Replace endingEvent typeFlag(%d) with typeFlag(%d).",
              static_cast<int>(oldFlags),
              static_cast<int>(newFlags));
  for (Wrapper* wrapper : queue_) {
    RkAVDataEndingEvent& event = wrapper->endingEvent;
    if (!(event.typeFlags & oldFlags)) continue;
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, kAVDataQueueTag, "Ori endingEvent:%s.", event.toString().c_str());
    event.typeFlags = newFlags | (event.typeFlags & ~oldFlags);
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, kAVDataQueueTag, "New endingEvent:%s.", event.toString().c_str());
  }
}

template <class Wrapper>
int64_t RkAVDataQueue<Wrapper>::getBufferedDurationUs() {
  std::lock_guard<std::mutex> lock(mutex_);
  return bufferedDurationUs_;
}

template <class Wrapper>
int64_t RkAVDataQueue<Wrapper>::getBufferedBytes() {
  std::lock_guard<std::mutex> lock(mutex_);
  return bufferedBytes_;
}

template <class Wrapper>
int64_t RkAVDataQueue<Wrapper>::getMaxBufferDurationUs() {
  std::lock_guard<std::mutex> lock(mutex_);
  return maxBufferDurationUs_;
}

template <class Wrapper>
int64_t RkAVDataQueue<Wrapper>::getMaxBufferDurationLimitUs() {
  std::lock_guard<std::mutex> lock(mutex_);
  return maxBufferDurationLimitUs_;
}

template class RkAVDataQueue<RkPacketWrapper>;
template class RkAVDataQueue<RkFrameWrapper>;
