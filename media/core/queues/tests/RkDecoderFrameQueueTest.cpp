// The decoder frame queue with a real writer thread and reader: who waits,
// which wrapper is reused, what wakes a waiter, and the frame cap that keeps
// frames without a duration from piling up.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "media/core/queues/RkDecoderFrameQueue.h"
#include "media/core/utils/RkErrorCode.h"
#include "media/core/utils/RkFrameWrapper.h"
#include "media/core/utils/RkMediaRecords.h"

namespace {

// A wrapper holding a 2x2 frame of the given duration and pts.
struct Source {
  Source(int64_t durationUs, int64_t pts) {
    wrapper.frame = rkFrameAllocVideo(0, 2, 2);
    wrapper.frame->duration = durationUs;
    wrapper.frame->pts = pts;
  }
  RkFrameWrapper wrapper;
};

// A writer thread that reports when its write returned.
class Writer {
 public:
  Writer(RkDecoderFrameQueue& queue, int64_t durationUs, int64_t pts) : source_(durationUs, pts) {
    thread_ = std::thread([this, &queue] {
      result_ = queue.writeFrame(&source_.wrapper);
      done_ = true;
    });
  }
  ~Writer() { join(); }
  void join() {
    if (thread_.joinable()) thread_.join();
  }
  // The write has not come back while the thread had ample chances to run.
  // (A write that does not wait returns long before this.)
  bool stillWaiting() {
    for (int i = 0; i < 20000 && !done_; ++i) std::this_thread::yield();
    return !done_;
  }
  int result() {
    join();
    return result_;
  }

 private:
  Source source_;
  std::atomic<bool> done_{false};
  int result_ = -1;
  std::thread thread_;
};

int64_t readPts(RkDecoderFrameQueue& queue) {
  RkFrameWrapper out;
  EXPECT_EQ(queue.readFrame(&out), RK_OK);
  return out.frame ? out.frame->pts : -1;
}

TEST(RkDecoderFrameQueue, TagNamesPlayerTrackAndMedia) {
  EXPECT_EQ(RkDecoderFrameQueue(3, 0, 2, 0).tag(), "player3#avTrack0#video#DecoderFrameQ");
  EXPECT_EQ(RkDecoderFrameQueue(1, 4, -1, 1).tag(), "player1#audio#DecoderFrameQ");
  EXPECT_EQ(RkDecoderFrameQueue(2, 1, 9, 7).tag(), "player2#unknownTrackTrack1#unknown#DecoderFrameQ");
}

TEST(RkDecoderFrameQueue, NotRunningRefusesBothSides) {
  RkDecoderFrameQueue queue(0, 0, 0, 0);
  Source source(40000, 1);
  RkFrameWrapper out;
  EXPECT_EQ(queue.writeFrame(&source.wrapper), RK_ERROR_GENERAL_USER_INTERRUPT);
  EXPECT_EQ(queue.readFrame(&out), RK_ERROR_GENERAL_USER_INTERRUPT);
  queue.start();
  EXPECT_EQ(queue.writeFrame(&source.wrapper), RK_OK);
  queue.stop();
  EXPECT_EQ(queue.readFrame(&out), RK_ERROR_GENERAL_USER_INTERRUPT);
  EXPECT_EQ(queue.writeFrame(&source.wrapper), RK_ERROR_GENERAL_USER_INTERRUPT);
  // The writer kept its own reference; the queue's went with stop.
  EXPECT_EQ(source.wrapper.frame->ownership->refCount->count, 1);
}

// One 40 ms frame fills the queue: the next write waits for the reader and
// then takes the wrapper the reader gave back.
TEST(RkDecoderFrameQueue, VideoFrameFillsTheQueue) {
  RkDecoderFrameQueue queue(0, 0, 0, 0);
  queue.start();
  Source first(40000, 1);
  ASSERT_EQ(queue.writeFrame(&first.wrapper), RK_OK);
  EXPECT_EQ(queue.bufferedDurationUs(), 40000);
  Writer second(queue, 40000, 2);
  EXPECT_TRUE(second.stillWaiting());
  EXPECT_EQ(readPts(queue), 1);
  EXPECT_EQ(second.result(), RK_OK);
  // The writer wakes when the reader takes the frame; it gets the recycled
  // wrapper, or a new one when it runs before the reader has recycled.
  EXPECT_LE(queue.pooledCount(), 1);
  EXPECT_EQ(readPts(queue), 2);
  EXPECT_LE(queue.pooledCount(), 2);
  EXPECT_EQ(queue.frameCount(), 0);
}

TEST(RkDecoderFrameQueue, TwoAudioFramesBeforeWaiting) {
  RkDecoderFrameQueue queue(0, 0, 1, 1);
  queue.start();
  Source a(20000, 1), b(20000, 2);
  ASSERT_EQ(queue.writeFrame(&a.wrapper), RK_OK);
  ASSERT_EQ(queue.writeFrame(&b.wrapper), RK_OK);
  Writer third(queue, 20000, 3);
  EXPECT_TRUE(third.stillWaiting());
  EXPECT_EQ(readPts(queue), 1);
  EXPECT_EQ(third.result(), RK_OK);
  EXPECT_EQ(readPts(queue), 2);
  EXPECT_EQ(readPts(queue), 3);
}

TEST(RkDecoderFrameQueue, PooledWrapperIsHandedOutEvenWhenFull) {
  RkDecoderFrameQueue queue(0, 0, 0, 0);
  queue.start();
  Source a(20000, 1), b(20000, 2), c(40000, 3), d(40000, 4);
  ASSERT_EQ(queue.writeFrame(&a.wrapper), RK_OK);
  ASSERT_EQ(queue.writeFrame(&b.wrapper), RK_OK);
  EXPECT_EQ(readPts(queue), 1);
  ASSERT_EQ(queue.writeFrame(&c.wrapper), RK_OK);  // from the pool
  EXPECT_EQ(readPts(queue), 2);
  ASSERT_EQ(queue.bufferedDurationUs(), 40000);
  ASSERT_EQ(queue.pooledCount(), 1);
  EXPECT_EQ(queue.writeFrame(&d.wrapper), RK_OK);  // does not wait
  EXPECT_EQ(readPts(queue), 3);
  EXPECT_EQ(readPts(queue), 4);
}

// Frames without a duration would never fill a queue bounded by duration;
// the frame cap bounds them (here lowered to 3).
TEST(RkDecoderFrameQueue, FramesWithoutDurationAreCapped) {
  RkDecoderFrameQueue queue(0, 0, 0, 0, 3);
  queue.start();
  Source zero(0, 0);
  for (int i = 0; i < 3; ++i) ASSERT_EQ(queue.writeFrame(&zero.wrapper), RK_OK);
  EXPECT_EQ(queue.bufferedDurationUs(), 0);
  Writer fourth(queue, 0, 9);
  EXPECT_TRUE(fourth.stillWaiting());
  EXPECT_EQ(readPts(queue), 0);
  EXPECT_EQ(fourth.result(), RK_OK);
  EXPECT_EQ(queue.frameCount(), 3);
  // The default cap.
  RkDecoderFrameQueue full(0, 0, 0, 0);
  full.start();
  for (int i = 0; i < kRkDecoderFrameQueueMaxFrames; ++i) ASSERT_EQ(full.writeFrame(&zero.wrapper), RK_OK);
  full.unblockCurrentWrite();
  EXPECT_EQ(full.writeFrame(&zero.wrapper), RK_ERROR_GENERAL_TRY_AGAIN);
  EXPECT_EQ(full.frameCount(), kRkDecoderFrameQueueMaxFrames);
}

TEST(RkDecoderFrameQueue, UnblockReadIsOneShot) {
  RkDecoderFrameQueue queue(0, 0, 0, 0);
  queue.start();
  RkFrameWrapper out;
  std::atomic<int> first{-1};
  std::thread reader([&] { first = queue.readFrame(&out); });
  for (int i = 0; i < 20000 && first == -1; ++i) std::this_thread::yield();
  EXPECT_EQ(first, -1);
  queue.unblockCurrentRead();
  reader.join();
  EXPECT_EQ(first, RK_ERROR_GENERAL_TRY_AGAIN);
  // The interrupt is used up: the next read waits again, for a frame.
  std::atomic<int64_t> pts{-1};
  std::thread again([&] {
    RkFrameWrapper next;
    if (queue.readFrame(&next) == RK_OK) pts = next.frame->pts;
  });
  for (int i = 0; i < 20000 && pts == -1; ++i) std::this_thread::yield();
  EXPECT_EQ(pts, -1);
  Source frame(40000, 7);
  ASSERT_EQ(queue.writeFrame(&frame.wrapper), RK_OK);
  again.join();
  EXPECT_EQ(pts, 7);
  // A pending interrupt fails the next write even though it would not wait.
  queue.unblockCurrentWrite();
  EXPECT_EQ(queue.writeFrame(&frame.wrapper), RK_ERROR_GENERAL_TRY_AGAIN);
  EXPECT_EQ(queue.writeFrame(&frame.wrapper), RK_OK);
}

TEST(RkDecoderFrameQueue, FlushWakesAWaitingWriter) {
  RkDecoderFrameQueue queue(0, 0, 0, 0);
  queue.start();
  Source first(40000, 1);
  ASSERT_EQ(queue.writeFrame(&first.wrapper), RK_OK);
  Writer second(queue, 40000, 2);
  EXPECT_TRUE(second.stillWaiting());
  queue.flush();
  EXPECT_EQ(second.result(), RK_OK);
  EXPECT_EQ(readPts(queue), 2);
  // The flushed frame's reference is gone; the writer's own stays.
  EXPECT_EQ(first.wrapper.frame->ownership->refCount->count, 1);
}

TEST(RkDecoderFrameQueue, StopReleasesWaitersOnBothSides) {
  RkDecoderFrameQueue writerSide(0, 0, 0, 0);
  writerSide.start();
  Source first(40000, 1);
  ASSERT_EQ(writerSide.writeFrame(&first.wrapper), RK_OK);
  Writer blocked(writerSide, 40000, 2);
  EXPECT_TRUE(blocked.stillWaiting());
  writerSide.stop();
  EXPECT_EQ(blocked.result(), RK_ERROR_GENERAL_USER_INTERRUPT);

  RkDecoderFrameQueue readerSide(0, 0, 0, 0);
  readerSide.start();
  std::atomic<int> result{-1};
  std::thread reader([&] {
    RkFrameWrapper out;
    result = readerSide.readFrame(&out);
  });
  for (int i = 0; i < 20000 && result == -1; ++i) std::this_thread::yield();
  readerSide.stop();
  reader.join();
  EXPECT_EQ(result, RK_ERROR_GENERAL_USER_INTERRUPT);
}

// A decoder thread and a consumer run freely: every frame arrives once, in
// order, whatever its duration, and no reference is left behind.
TEST(RkDecoderFrameQueue, WriterAndReaderThreads) {
  RkDecoderFrameQueue queue(0, 0, 0, 0);
  queue.start();
  constexpr int kFrames = 2000;
  std::vector<RkFrame*> written;
  for (int i = 0; i < kFrames; ++i) {
    RkFrame* frame = rkFrameAllocVideo(0, 2, 2);
    frame->pts = i;
    frame->duration = (i % 3) * 15000;  // 0, 15 and 30 ms
    written.push_back(frame);
  }
  std::thread writer([&] {
    RkFrameWrapper wrapper;
    for (RkFrame* frame : written) {
      rkFrameRelease(wrapper.frame);
      wrapper.frame = rkFrameRef(frame);
      ASSERT_EQ(queue.writeFrame(&wrapper), RK_OK);
    }
  });
  RkFrameWrapper out;
  for (int i = 0; i < kFrames; ++i) {
    ASSERT_EQ(queue.readFrame(&out), RK_OK);
    ASSERT_EQ(out.frame->pts, i);
  }
  writer.join();
  out.clear();
  EXPECT_EQ(queue.frameCount(), 0);
  EXPECT_EQ(queue.bufferedDurationUs(), 0);
  for (RkFrame*& frame : written) {
    EXPECT_EQ(frame->ownership->refCount->count, 1);
    rkFrameFree(&frame);
  }
}

}  // namespace
