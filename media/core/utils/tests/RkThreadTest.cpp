/*
 * Checks the life of a thread value: starting a member function, moving, joining, refusing to
 * detach, failing to start and being destroyed. Job is the worker's side of a handshake over one
 * mutex and condition variable, so the test decides when the worker passes each gate. The results
 * it records are read after the thread has been joined.
 */
#include "media/core/utils/RkThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>

#include "media/core/testing/FailingThreadStart.h"

namespace {

// The object whose member function runs on the thread.
class Job {
 public:
  // Passes two gates. It waits for go, records its findings and wakes waitUntilRan, then stays
  // parked until released, which lets a test look at a thread that is certainly still running.
  void run() {
    std::unique_lock<std::mutex> lock(mutex);
    // The owner installs the started value first; only then may it be read.
    cond.wait(lock, [this] { return go; });
    ran = true;
    sawSelfAsSame = threadValue && threadValue->isSameThread(RkThread::currentThread());
    sawOwnerAsSame = RkThread::currentThread().isSameThread(ownerValue);
    cond.notify_all();
    cond.wait(lock, [this] { return released; });
  }
  // Opens both gates at once. Since the waits test flags, calling this before the thread exists is
  // fine: run then passes straight through.
  void release() {
    std::lock_guard<std::mutex> lock(mutex);
    go = true;
    released = true;
    cond.notify_all();
  }
  void start() {
    std::lock_guard<std::mutex> lock(mutex);
    go = true;
    cond.notify_all();
  }
  void waitUntilRan() {
    std::unique_lock<std::mutex> lock(mutex);
    cond.wait(lock, [this] { return ran; });
  }

  std::mutex mutex;
  std::condition_variable cond;
  bool go = false;
  bool ran = false;
  bool released = false;
  const RkThread* threadValue = nullptr;
  // Taken on the thread that constructs the Job, so inside run it must compare as a different
  // thread.
  RkThread ownerValue = RkThread::currentThread();
  bool sawSelfAsSame = false;
  // Both results start at the value the test rejects, so a run that never set them would fail it.
  bool sawOwnerAsSame = true;
};

}  // namespace

TEST(RkThread, RunsTheMemberFunctionAndClearsItsFlagBeforeJoinReturns) {
  Job job;
  RkThread thread;
  job.threadValue = &thread;
  // The worker starts inside the temporary, before the assignment has filled thread. Since job
  // points at thread, run may not read it until start is called below.
  thread = RkThread(&Job::run, &job);
  ASSERT_TRUE(thread.joinable());
  // The text is "0x" and two digits per byte, 18 characters for an 8-byte handle.
  EXPECT_EQ(thread.id().size(), 2 + 2 * sizeof(pthread_t));
  job.start();
  job.waitUntilRan();
  // The worker is still waiting for release, so this check does not race with its end.
  EXPECT_TRUE(thread.isActive());
  job.release();
  thread.join();
  EXPECT_FALSE(thread.joinable());
  EXPECT_FALSE(thread.isActive());
  EXPECT_TRUE(job.sawSelfAsSame);
  EXPECT_FALSE(job.sawOwnerAsSame);
}

TEST(RkThread, MovingLeavesTheSourceEmpty) {
  Job job;
  job.release();
  RkThread temporary(&Job::run, &job);
  ASSERT_TRUE(temporary.joinable());
  const std::string id = temporary.id();

  RkThread member;
  member = std::move(temporary);
  EXPECT_TRUE(member.joinable());
  EXPECT_EQ(member.id(), id);
  EXPECT_FALSE(temporary.joinable());
  EXPECT_TRUE(temporary.id().empty());
  EXPECT_FALSE(temporary.isActive());
  {
    RkThread emptied = std::move(temporary);  // destroying an empty value joins nothing
    EXPECT_FALSE(emptied.joinable());
  }
  RkThread constructed(std::move(member));
  EXPECT_TRUE(constructed.joinable());
  EXPECT_FALSE(member.joinable());
  constructed.join();
  EXPECT_FALSE(constructed.isActive());
}

TEST(RkThread, DetachIsRefusedAndJoinStillWorks) {
  Job job;
  job.release();
  RkThread thread(&Job::run, &job);
  thread.detach();
  EXPECT_TRUE(thread.joinable());
  thread.join();
  EXPECT_FALSE(thread.joinable());
}

TEST(RkThread, JoiningWhatNeverStartedReturnsAtOnce) {
  RkThread empty;
  empty.join();
  EXPECT_FALSE(empty.joinable());
  // A value for the current thread serves for comparison only; it owns nothing to join.
  RkThread self = RkThread::currentThread();
  EXPECT_FALSE(self.joinable());
  EXPECT_TRUE(self.isSameThread(RkThread::currentThread()));
  EXPECT_FALSE(empty.isSameThread(RkThread::currentThread()));
}

TEST(RkThread, DestructorJoinsAThreadStillRunning) {
  // Declared outside the block, so the job outlives the thread that uses its mutex.
  Job job;
  {
    RkThread thread(&Job::run, &job);
    job.start();
    job.waitUntilRan();
    job.release();
  }
  EXPECT_TRUE(job.ran);
}

TEST(RkThread, FailedStartLeavesAValueThatIsNotJoinable) {
  Job job;
  // Stays in force to the end of the test. The job is never started or released, so a worker that
  // did run would make join hang.
  failing_thread_start::Scope failing;
  RkThread thread(&Job::run, &job);
  EXPECT_FALSE(thread.joinable());
  EXPECT_FALSE(thread.isActive());
  EXPECT_TRUE(thread.id().empty());
  thread.join();  // logged, returns at once
  EXPECT_FALSE(job.ran);
}

TEST(RkThread, IdIsTwoHexDigitsPerHandleByteInMemoryOrder) {
  static_assert(sizeof(pthread_t) == 8);
  pthread_t handle;
  // On a little-endian machine, printing the handle as an integer would give 0x0807060504030201;
  // the expected text follows memory instead. The second handle shows that zero bytes are kept.
  const unsigned char ascending[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  memcpy(&handle, ascending, 8);
  EXPECT_EQ(RkThread::describeHandle(handle), "0x0102030405060708");
  const unsigned char leading[8] = {255, 0, 0, 0, 0, 0, 0, 0};
  memcpy(&handle, leading, 8);
  EXPECT_EQ(RkThread::describeHandle(handle), "0xff00000000000000");
}
