// The bounded, blocking queue of wrappers between one writer thread and one
// reader thread (demuxer -> decoder for packets, decoder -> renderer for
// frames). It is bounded by the buffered duration: the writer gets a wrapper
// while the queued durations add up to less than the maximum, which the
// buffering logic raises (up to a limit) or lowers at run time. Consumed
// wrappers come back through recycleWrapper and are reused.
//
// Items without a duration (0, or a stream that carries none) would never
// fill the queue by duration, so a count cap bounds every write as well:
// at most maxItemCount wrappers are queued at once.
//
// The template is instantiated in the .cpp for RkPacketWrapper and
// RkFrameWrapper only; RkDataPacketQueue and RkDataFrameQueue name them.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>

class RkPacketWrapper;
class RkFrameWrapper;

// Default count cap. A stream the core plays stays far below it: 60 fps
// video buffered for two minutes is 7,200 packets.
inline constexpr int32_t kRkAVDataQueueDefaultMaxItems = 16384;

template <class Wrapper>
class RkAVDataQueue {
 public:
  // The limit becomes at least the maximum; a count cap below 1 counts as 1.
  RkAVDataQueue(int64_t maxBufferDurationUs, int64_t maxBufferDurationLimitUs,
                int32_t maxItemCount = kRkAVDataQueueDefaultMaxItems);
  virtual ~RkAVDataQueue();
  RkAVDataQueue(const RkAVDataQueue&) = delete;
  RkAVDataQueue& operator=(const RkAVDataQueue&) = delete;

  // Writer: an empty wrapper to fill (pooled first). Waits while the queue is
  // full. 0; RK_ERROR_GENERAL_TRY_AGAIN when interrupted or full without
  // blocking; RK_ERROR_GENERAL_USER_INTERRUPT when the queue is stopped.
  int getEmptyWrapper(Wrapper** out);
  // Writer: appends a filled wrapper and adds its duration and size.
  void pushWrapper(Wrapper* wrapper);
  // Reader: the oldest wrapper, which the reader owns until it recycles it.
  // Waits while empty. Same results as getEmptyWrapper.
  int popWrapper(Wrapper** out);
  // Reader: clears a consumed wrapper and pools it (or deletes it while a
  // reduced maximum is still exceeded).
  void recycleWrapper(Wrapper* wrapper);

  int32_t getCount();
  void interruptWrite();
  void interruptRead();
  void start();
  void stop();
  void flush();
  void expandQueueMaxBufferDuration(int64_t durationUs);
  void reduceQueueMaxBufferDuration(int64_t durationUs);
  // Rewrites the ending-event flags of queued wrappers that share a bit with
  // oldFlags: newFlags | (flags & ~oldFlags).
  void replaceEndingEventTypeFlag(uint32_t oldFlags, uint32_t newFlags);

  int64_t getBufferedDurationUs();
  int64_t getBufferedBytes();
  int64_t getMaxBufferDurationUs();
  int64_t getMaxBufferDurationLimitUs();
  int32_t getMaxItemCount() const { return maxItemCount_; }
  int32_t getPoolCount();

 protected:
  // Adds (sign +1) or takes (-1) a wrapper's duration and size to or from
  // the totals, each bounded so that no damaged value can overflow them.
  void countLocked(Wrapper* wrapper, int64_t sign);
  void removeBackLocked();  // drops the newest queued wrapper
  void clearAllLocked();    // deletes every queued and pooled wrapper
  bool fullLocked() const;

  std::deque<Wrapper*> queue_;
  std::deque<Wrapper*> pool_;
  std::mutex mutex_;
  std::condition_variable cond_;
  bool defaultWriteBlocking_ = true;
  bool defaultReadBlocking_ = true;
  bool writeBlocking_ = true;
  bool readBlocking_ = true;
  bool writeInterrupted_ = false;
  bool readInterrupted_ = false;
  bool running_ = false;
  int64_t maxBufferDurationUs_;
  int64_t maxBufferDurationLimitUs_;
  int64_t bufferedDurationUs_ = 0;
  int64_t bufferedBytes_ = 0;
  bool shrinkPending_ = false;
  int32_t expandLogCount_ = 0;
  int32_t reduceLogCount_ = 0;
  const int32_t maxItemCount_;
};

extern template class RkAVDataQueue<RkPacketWrapper>;
extern template class RkAVDataQueue<RkFrameWrapper>;
