// The bounded blocking queues: a writer and a reader on two threads, blocking
// at capacity (by duration and by count), interrupts, stop/start, run-time
// capacity changes, clearing and the frame flavour.

#include "media/core/queues/RkDataPacketQueue.h"

#include <gtest/gtest.h>

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <iterator>
#include <memory>
#include <string>
#include <thread>

#include "media/core/queues/RkDataFrameQueue.h"
#include "media/core/testing/RkCoreLogCapture.h"
#include "media/core/utils/RkErrorCode.h"
#include "support/testing/AsyncCall.h"

namespace {

// A fresh frame with its reference count, as the decoders make them.
RkFrame* newQueueFrame() {
  RkFrame* frame = rkFrameAlloc();
  rkFrameReset(frame);
  return frame;
}

using namespace std::chrono_literals;

// Long enough for a thread to reach its wait; never what a test relies on to
// pass, only to fail: a call that should block and has returned is caught.
constexpr auto kQueueSettle = 5ms;
// Guard against a hang, not a measure.
constexpr auto kQueueGuard = 20s;

RkPacket* newQueuePacket(int64_t duration, int32_t size, int64_t pts) {
  auto* packet = static_cast<RkPacket*>(malloc(sizeof(RkPacket)));
  rkPacketInit(packet);
  packet->duration = duration;
  packet->size = size;
  packet->pts = pts;
  return packet;
}

// Writes one packet as the demuxer does: take an empty wrapper, fill, push.
int write(RkDataPacketQueue& queue, int64_t duration, int64_t pts = 0, int32_t size = 100,
          RkPacketWrapper** used = nullptr) {
  RkPacketWrapper* wrapper = nullptr;
  const int result = queue.getEmptyPacketWrapper(&wrapper);
  if (used) *used = wrapper;
  if (result != RK_OK) return result;
  wrapper->packet = newQueuePacket(duration, size, pts);
  queue.pushPacketWrapper(wrapper);
  return result;
}

struct Taken {
  int result;
  RkPacketWrapper* wrapper;
};

// A queue call running on its own thread, with that thread's id once it runs.
struct Pending {
  std::future<Taken> result;
  std::shared_ptr<std::atomic<pid_t>> thread = std::make_shared<std::atomic<pid_t>>(0);
};

template <class Call>
Pending startPending(Call call) {
  Pending pending;
  pending.result = vantel::testing::asyncCall([call, thread = pending.thread] {
    thread->store(static_cast<pid_t>(::syscall(SYS_gettid)));
    RkPacketWrapper* wrapper = nullptr;
    const int result = call(&wrapper);
    return Taken{result, wrapper};
  });
  return pending;
}

Pending asyncGetEmpty(RkDataPacketQueue& queue) {
  return startPending([&queue](RkPacketWrapper** wrapper) { return queue.getEmptyPacketWrapper(wrapper); });
}

Pending asyncPop(RkDataPacketQueue& queue) {
  return startPending([&queue](RkPacketWrapper** wrapper) { return queue.popPacketWrapper(wrapper); });
}

// True when the thread sleeps, as one waiting in the queue does.
bool threadAsleep(pid_t thread) {
  std::ifstream in("/proc/self/task/" + std::to_string(thread) + "/stat");
  const std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto close = stat.rfind(") ");
  return close != std::string::npos && stat[close + 2] == 'S';
}

// True once the call waits in the queue, false when it returned instead. It
// waits for the call's thread to be asleep, not for a time: a test that acts
// next (a pop, an interrupt) then always finds the call waiting.
bool stillWaiting(Pending& pending) {
  for (;;) {
    if (pending.result.wait_for(0s) == std::future_status::ready) return false;
    const pid_t thread = pending.thread->load();
    if (thread != 0 && threadAsleep(thread)) return true;
    std::this_thread::yield();
  }
}

Taken finish(Pending& pending) {
  EXPECT_EQ(pending.result.wait_for(kQueueGuard), std::future_status::ready);
  return pending.result.get();
}

}  // namespace

TEST(RkDataPacketQueue, WriterBlocksAtTheMaximumDurationUntilAWrapperIsRecycled) {
  RkDataPacketQueue queue(2000000, 8000000);
  queue.start();
  for (int i = 0; i < 50; ++i) ASSERT_EQ(write(queue, 40000, i * 40000), RK_OK) << i;
  EXPECT_EQ(queue.getBufferedDurationUs(), 2000000);
  EXPECT_EQ(queue.getBufferedBytes(), 5000);
  EXPECT_EQ(queue.getPacketCount(), 50);

  auto writer = asyncGetEmpty(queue);
  EXPECT_TRUE(stillWaiting(writer));

  RkPacketWrapper* consumed = nullptr;
  ASSERT_EQ(queue.popPacketWrapper(&consumed), RK_OK);
  int64_t pts = -1;
  consumed->getPacketInfo(nullptr, nullptr, &pts);
  EXPECT_EQ(pts, 0);  // oldest first
  EXPECT_EQ(queue.getBufferedDurationUs(), 1960000);
  queue.recyclePacketWrapper(consumed);

  const Taken taken = finish(writer);
  EXPECT_EQ(taken.result, RK_OK);
  EXPECT_EQ(taken.wrapper, consumed);  // the pooled wrapper is reused
  EXPECT_EQ(taken.wrapper->packet, nullptr);
  taken.wrapper->packet = newQueuePacket(40000, 100, 2000000);
  queue.pushPacketWrapper(taken.wrapper);
  EXPECT_EQ(queue.getBufferedDurationUs(), 2000000);

  // Below the maximum a new wrapper is made; at the maximum a pooled one is
  // still handed out, so the total may pass the maximum by one packet.
  ASSERT_EQ(queue.popPacketWrapper(&consumed), RK_OK);
  ASSERT_EQ(write(queue, 40000), RK_OK);
  EXPECT_EQ(queue.getBufferedDurationUs(), 2000000);
  EXPECT_EQ(queue.getPoolCount(), 0);
  queue.recyclePacketWrapper(consumed);
  RkPacketWrapper* reused = nullptr;
  ASSERT_EQ(write(queue, 40000, 0, 100, &reused), RK_OK);
  EXPECT_EQ(reused, consumed);
  EXPECT_EQ(queue.getBufferedDurationUs(), 2040000);
  queue.stop();
}

TEST(RkDataPacketQueue, InterruptEndsOneWaitAndStopEndsEveryWait) {
  RkDataPacketQueue queue(100000, 100000);
  queue.start();
  ASSERT_EQ(write(queue, 100000), RK_OK);

  auto writer = asyncGetEmpty(queue);
  EXPECT_TRUE(stillWaiting(writer));
  queue.interruptWrite();
  EXPECT_EQ(finish(writer).result, RK_ERROR_GENERAL_TRY_AGAIN);

  // One-shot: the next call waits again.
  writer = asyncGetEmpty(queue);
  EXPECT_TRUE(stillWaiting(writer));

  // The reader side: drain, then wait on the empty queue.
  RkPacketWrapper* consumed = nullptr;
  RkDataPacketQueue empty(100000, 100000);
  empty.start();
  auto reader = asyncPop(empty);
  EXPECT_TRUE(stillWaiting(reader));
  empty.interruptRead();
  EXPECT_EQ(finish(reader).result, RK_ERROR_GENERAL_TRY_AGAIN);
  // An interrupt set while nobody waits is consumed by the next call, even one
  // that would not have waited.
  ASSERT_EQ(write(empty, 10), RK_OK);
  empty.interruptRead();
  EXPECT_EQ(empty.popPacketWrapper(&consumed), RK_ERROR_GENERAL_TRY_AGAIN);
  ASSERT_EQ(empty.popPacketWrapper(&consumed), RK_OK);
  empty.recyclePacketWrapper(consumed);

  reader = asyncPop(empty);
  EXPECT_TRUE(stillWaiting(reader));
  queue.stop();
  empty.stop();
  EXPECT_EQ(finish(writer).result, RK_ERROR_GENERAL_USER_INTERRUPT);
  EXPECT_EQ(finish(reader).result, RK_ERROR_GENERAL_USER_INTERRUPT);
  EXPECT_EQ(queue.getPacketCount(), 0);
  EXPECT_EQ(queue.getBufferedDurationUs(), 0);

  // Stopped: both sides answer at once, whatever is queued.
  EXPECT_EQ(write(queue, 1), RK_ERROR_GENERAL_USER_INTERRUPT);
  EXPECT_EQ(queue.popPacketWrapper(&consumed), RK_ERROR_GENERAL_USER_INTERRUPT);
  EXPECT_EQ(consumed, nullptr);

  // Started again, the blocking modes are back: a read on the empty queue waits.
  queue.start();
  reader = asyncPop(queue);
  EXPECT_TRUE(stillWaiting(reader));
  ASSERT_EQ(write(queue, 5, 77), RK_OK);
  const Taken popped = finish(reader);
  ASSERT_EQ(popped.result, RK_OK);
  int64_t pts = 0;
  popped.wrapper->getPacketInfo(nullptr, nullptr, &pts);
  EXPECT_EQ(pts, 77);
  queue.recyclePacketWrapper(popped.wrapper);
}

TEST(RkDataPacketQueue, ExpandWakesAWaitingWriterUpToTheLimit) {
  RkCoreLogCapture log;
  RkDataPacketQueue queue(2000000, 8000000);
  EXPECT_EQ(queue.getMaxBufferDurationLimitUs(), 8000000);
  queue.start();
  ASSERT_EQ(write(queue, 2000000), RK_OK);
  auto writer = asyncGetEmpty(queue);
  EXPECT_TRUE(stillWaiting(writer));

  queue.expandQueueMaxBufferDuration(10000000);
  EXPECT_EQ(queue.getMaxBufferDurationUs(), 8000000);  // capped at the limit
  const Taken taken = finish(writer);
  ASSERT_EQ(taken.result, RK_OK);
  delete taken.wrapper;  // never pushed: the writer gave up on it

  // Smaller requests never lower the maximum. The first call logs, then one
  // in ten.
  for (int i = 0; i < 10; ++i) queue.expandQueueMaxBufferDuration(1000);
  EXPECT_EQ(queue.getMaxBufferDurationUs(), 8000000);
  int lines = 0;
  for (const RkCoreLogLine& line : log.take()) {
    if (line.text.find("expandQueueMaxBufferDuration BufferDurationUs(") != std::string::npos) ++lines;
  }
  EXPECT_EQ(lines, 2);

  // A limit below the maximum is raised to it.
  RkDataPacketQueue raised(3000000, 1000);
  EXPECT_EQ(raised.getMaxBufferDurationLimitUs(), 3000000);
}

TEST(RkDataPacketQueue, ReduceDrainsThePoolUntilTheQueueFallsBelowTheNewMaximum) {
  RkDataPacketQueue queue(2000000, 8000000);
  queue.start();
  for (int i = 0; i < 4; ++i) ASSERT_EQ(write(queue, 500000), RK_OK);
  queue.reduceQueueMaxBufferDuration(1000000);
  EXPECT_EQ(queue.getMaxBufferDurationUs(), 1000000);
  queue.reduceQueueMaxBufferDuration(5000000);  // larger: no change
  EXPECT_EQ(queue.getMaxBufferDurationUs(), 1000000);

  auto popAndRecycle = [&queue] {
    RkPacketWrapper* w = nullptr;
    ASSERT_EQ(queue.popPacketWrapper(&w), RK_OK);
    queue.recyclePacketWrapper(w);
  };
  popAndRecycle();  // 1.5 s left >= 1 s: deleted
  EXPECT_EQ(queue.getPoolCount(), 0);
  popAndRecycle();  // 1.0 s left, still not below: deleted
  EXPECT_EQ(queue.getPoolCount(), 0);
  popAndRecycle();  // 0.5 s: pooled, shrink over
  EXPECT_EQ(queue.getPoolCount(), 1);
  ASSERT_EQ(write(queue, 2000000), RK_OK);  // the pooled wrapper
  EXPECT_EQ(queue.getPoolCount(), 0);
  popAndRecycle();  // 2.0 s left, but the shrink is over: pooled
  EXPECT_EQ(queue.getPoolCount(), 1);
}

TEST(RkDataPacketQueue, ItemsWithoutDurationStopAtTheCountCap) {
  RkDataPacketQueue queue(2000000, 2000000, 8);
  EXPECT_EQ(queue.getMaxItemCount(), 8);
  queue.start();
  for (int i = 0; i < 8; ++i) ASSERT_EQ(write(queue, 0, i), RK_OK) << i;
  EXPECT_EQ(queue.getBufferedDurationUs(), 0);

  // Far below the maximum duration, yet the ninth write waits for room.
  auto writer = asyncGetEmpty(queue);
  EXPECT_TRUE(stillWaiting(writer));
  RkPacketWrapper* consumed = nullptr;
  ASSERT_EQ(queue.popPacketWrapper(&consumed), RK_OK);
  const Taken taken = finish(writer);
  ASSERT_EQ(taken.result, RK_OK);
  taken.wrapper->packet = newQueuePacket(0, 1, 8);
  queue.pushPacketWrapper(taken.wrapper);
  queue.recyclePacketWrapper(consumed);
  EXPECT_EQ(queue.getPacketCount(), 8);

  // The cap holds for pooled wrappers too, and an interrupt still ends the wait.
  writer = asyncGetEmpty(queue);
  EXPECT_TRUE(stillWaiting(writer));
  queue.interruptWrite();
  EXPECT_EQ(finish(writer).result, RK_ERROR_GENERAL_TRY_AGAIN);

  // A writer that keeps writing zero-duration packets never gets past the cap:
  // the total number of wrappers stays bounded.
  std::atomic<bool> done{false};
  std::thread demuxer([&] {
    for (int i = 0; i < 200; ++i) {
      if (write(queue, 0, 100 + i) != RK_OK) break;
    }
    done = true;
  });
  int read = 0;
  while (read < 200) {
    RkPacketWrapper* w = nullptr;
    ASSERT_EQ(queue.popPacketWrapper(&w), RK_OK);
    EXPECT_LE(queue.getPacketCount(), 8);
    queue.recyclePacketWrapper(w);
    ++read;
  }
  demuxer.join();
  EXPECT_TRUE(done);
  EXPECT_LE(queue.getPacketCount() + queue.getPoolCount(), 10);

  // Negative or absurd durations neither shrink nor overflow the totals.
  RkDataPacketQueue odd(1000, 1000, 4);
  odd.start();
  ASSERT_EQ(write(odd, -5000000), RK_OK);
  ASSERT_EQ(write(odd, RK_NOPTS), RK_OK);
  EXPECT_EQ(odd.getBufferedDurationUs(), 0);
  ASSERT_EQ(write(odd, INT64_MAX), RK_OK);
  EXPECT_GT(odd.getBufferedDurationUs(), 0);
  odd.clearPacketQueueItemByDurationUs(0, nullptr, nullptr);
  EXPECT_EQ(odd.getBufferedDurationUs(), 0);
}

TEST(RkDataPacketQueue, ClearByDurationKeepsTheOldestPackets) {
  RkDataPacketQueue queue(10000000, 10000000);
  queue.start();
  for (int i = 0; i < 5; ++i) ASSERT_EQ(write(queue, 1000000, (i + 1) * 1000000, 10), RK_OK);
  int64_t first = -1, last = -1;
  queue.clearPacketQueueItemByDurationUs(2500000, &first, &last);
  EXPECT_EQ(queue.getPacketCount(), 2);
  EXPECT_EQ(queue.getBufferedDurationUs(), 2000000);
  EXPECT_EQ(queue.getBufferedBytes(), 20);
  EXPECT_EQ(first, 1000000);
  EXPECT_EQ(last, 2000000);

  queue.clearPacketQueueItemByDurationUs(0, &first, &last);
  EXPECT_EQ(first, 1000000);
  EXPECT_EQ(last, 1000000);
  EXPECT_EQ(queue.getPacketCount(), 0);
  EXPECT_EQ(queue.getBufferedDurationUs(), 0);
  EXPECT_EQ(queue.getBufferedBytes(), 0);

  queue.clearPacketQueueItemByDurationUs(0, &first, &last);
  EXPECT_EQ(first, 0);
  EXPECT_EQ(last, 0);
  queue.clearPacketQueueItemByDurationUs(1, &first, &last);
  EXPECT_EQ(first, 0);
  EXPECT_EQ(last, 0);

  // A writer waiting on a full queue goes on once a clear made room.
  for (int i = 0; i < 10; ++i) ASSERT_EQ(write(queue, 1000000, i), RK_OK);
  auto writer = asyncGetEmpty(queue);
  EXPECT_TRUE(stillWaiting(writer));
  queue.clearPacketQueueItemByDurationUs(4000000, &first, &last);
  EXPECT_EQ(last, 3);
  const Taken taken = finish(writer);
  ASSERT_EQ(taken.result, RK_OK);
  delete taken.wrapper;
}

TEST(RkDataPacketQueue, ClearByPtsDropsPacketsEndingAtOrAfterTheBound) {
  RkDataPacketQueue queue(10000000, 10000000);
  queue.start();
  for (int i = 0; i < 4; ++i) ASSERT_EQ(write(queue, 100, i * 1000), RK_OK);  // end at 100, 1100, 2100, 3100
  queue.clearPacketQueueItemByPtsUs(2100);
  EXPECT_EQ(queue.getPacketCount(), 2);
  queue.clearPacketQueueItemByPtsUs(1101);
  EXPECT_EQ(queue.getPacketCount(), 2);
  queue.clearPacketQueueItemByPtsUs(INT64_MIN);
  EXPECT_EQ(queue.getPacketCount(), 0);
  EXPECT_EQ(queue.getBufferedDurationUs(), 0);
}

TEST(RkDataPacketQueue, ReplaceEndingEventFlagRewritesOnlyMatchingWrappers) {
  RkCoreLogCapture log;
  RkDataPacketQueue queue(10000000, 10000000);
  queue.start();
  const uint32_t flags[] = {RkAVDataEndingEvent::EOS | RkAVDataEndingEvent::SLICE_EOS, 0,
                            RkAVDataEndingEvent::LOOPBACK_END};
  for (uint32_t f : flags) {
    RkPacketWrapper* w = nullptr;
    ASSERT_EQ(queue.getEmptyPacketWrapper(&w), RK_OK);
    w->endingEvent.typeFlags = f;
    w->endingEvent.sliceEos = 6;
    queue.pushPacketWrapper(w);
  }
  queue.replaceEndingEventTypeFlag(RkAVDataEndingEvent::EOS, RkAVDataEndingEvent::LOOPBACK_END);
  EXPECT_TRUE(log.contains("Ori endingEvent:typeFlags:EOS|SLICE_EOS(6)."));
  EXPECT_TRUE(log.contains("New endingEvent:typeFlags:SLICE_EOS(6)|LOOPBACK_END."));
  const uint32_t expected[] = {RkAVDataEndingEvent::SLICE_EOS | RkAVDataEndingEvent::LOOPBACK_END, 0,
                               RkAVDataEndingEvent::LOOPBACK_END};
  for (uint32_t e : expected) {
    RkPacketWrapper* w = nullptr;
    ASSERT_EQ(queue.popPacketWrapper(&w), RK_OK);
    EXPECT_EQ(w->endingEvent.typeFlags, e);
    queue.recyclePacketWrapper(w);
  }
}

TEST(RkDataPacketQueue, FlushEmptiesButKeepsRunning) {
  RkDataPacketQueue queue(1000, 1000);
  queue.start();
  ASSERT_EQ(write(queue, 1000), RK_OK);
  queue.flush();
  EXPECT_EQ(queue.getPacketCount(), 0);
  EXPECT_EQ(queue.getBufferedDurationUs(), 0);
  EXPECT_EQ(write(queue, 1000), RK_OK);
  RkPacketWrapper* w = nullptr;
  EXPECT_EQ(queue.getEmptyPacketWrapper(nullptr), RK_ERROR_GENERAL_INVALID_ARG);
  EXPECT_EQ(queue.popPacketWrapper(&w), RK_OK);
  queue.recyclePacketWrapper(w);
}

TEST(RkDataFrameQueue, FramesCountWithTheirDurationAndNoBytes) {
  RkDataFrameQueue queue(40000, 40000);
  RkFrameWrapper* w = nullptr;
  EXPECT_EQ(queue.getEmptyFrameWrapper(&w), RK_ERROR_GENERAL_USER_INTERRUPT);  // not started
  queue.start();
  ASSERT_EQ(queue.getEmptyFrameWrapper(&w), RK_OK);
  w->frame = newQueueFrame();
  w->frame->duration = 40000;
  w->frame->pts = 123;
  queue.pushFrameWrapper(w);
  EXPECT_EQ(queue.getBufferedDurationUs(), 40000);
  EXPECT_EQ(queue.getBufferedBytes(), 0);

  RkFrameWrapper* next = nullptr;
  auto writer = vantel::testing::asyncCall([&queue, &next] { return queue.getEmptyFrameWrapper(&next); });
  EXPECT_EQ(writer.wait_for(kQueueSettle), std::future_status::timeout);
  RkFrameWrapper* popped = nullptr;
  ASSERT_EQ(queue.popFrameWrapper(&popped), RK_OK);
  EXPECT_EQ(popped->frame->pts, 123);
  EXPECT_EQ(queue.getFrameCount(), 0);
  queue.recycleFrameWrapper(popped);
  ASSERT_EQ(writer.wait_for(kQueueGuard), std::future_status::ready);
  // The pop already makes room, so the writer gets either a new wrapper or the
  // recycled one, depending on which it sees first; either way the queue keeps
  // no claim on what it handed out.
  EXPECT_EQ(writer.get(), RK_OK);
  ASSERT_NE(next, nullptr);
  queue.stop();
  delete next;
}
