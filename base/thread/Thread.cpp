#include "base/thread/Thread.h"

#include <pthread.h>

#include <mutex>

#include "base/log/Assert.h"
#include "base/thread/Condition.h"
#include "base/thread/SpinLock.h"

namespace halden::comm {

struct RunRecord {
  Runnable* target = nullptr;
  int count = 0;
  pthread_t handle{};
  bool hasHandle = false;
  bool isjoined = false;
  bool isended = true;
  int64_t delayMs = -1;
  bool cancelDelayedStart = false;
  Condition delayCondition;
  SpinLock lock;
  bool isinthread = false;
  bool joinInProgress = false;  // a thread other than the target waits in pthread_join
};

namespace {

// Drops one reference; the lock is held on entry and released here.
void dropReference(RunRecord* rec) {
  HALDEN_ASSERT_TEXT(0 < rec->count, "0 < count");
  HALDEN_ASSERT_TEXT(rec->lock.islocked(), "_lock.islocked()");
  const int left = --rec->count;
  rec->lock.unlock();
  if (left != 0) return;
  delete rec->target;
  rec->target = nullptr;
  HALDEN_ASSERT_TEXT(0 == rec->count, "0 == count");
  HALDEN_ASSERT_TEXT(rec->isended, "isended");
  if (rec->hasHandle) pthread_detach(rec->handle);
  delete rec;
}

void enterBody(RunRecord* rec) {
  HALDEN_ASSERT_TEXT(rec != nullptr, "runableref != 0");
  std::lock_guard<SpinLock> guard(rec->lock);
  HALDEN_ASSERT_TEXT(rec->target != nullptr, "runableref->target != 0");
  HALDEN_ASSERT_TEXT(!rec->isinthread, "!runableref->isinthread");
  rec->isinthread = true;
}

void cleanUp(RunRecord* rec) {
  rec->lock.lock();
  HALDEN_ASSERT_TEXT(rec->target != nullptr, "runableref->target != 0");
  HALDEN_ASSERT_TEXT(rec->isinthread, "runableref->isinthread");
  rec->isinthread = false;
  rec->isended = true;
  if (!rec->isjoined && rec->hasHandle) {
    // Nobody will join: hand the thread's resources back when it ends.
    pthread_detach(rec->handle);
    rec->hasHandle = false;
  }
  rec->isjoined = false;
  dropReference(rec);
}

void* threadBody(void* arg) {
  auto* rec = static_cast<RunRecord*>(arg);
  enterBody(rec);
  if (rec->target) rec->target->run();
  cleanUp(rec);
  return nullptr;
}

void* delayedThreadBody(void* arg) {
  auto* rec = static_cast<RunRecord*>(arg);
  enterBody(rec);
  rec->lock.lock();
  bool cancelled = rec->cancelDelayedStart;
  const int64_t delay = rec->delayMs;
  rec->lock.unlock();
  if (!cancelled) {
    rec->delayCondition.timedWait(delay);
    rec->lock.lock();
    cancelled = rec->cancelDelayedStart;
    rec->lock.unlock();
    if (!cancelled && rec->target) rec->target->run();
  }
  cleanUp(rec);
  return nullptr;
}

// Starts the ended record's thread on `body`, which waits `delayMs` first
// when it is the delayed body; the record's lock is held by the caller. On
// failure the record is left ended.
bool launch(RunRecord* rec, bool outsideJoin, void* (*body)(void*), int64_t delayMs) {
  rec->isended = false;
  rec->isjoined = outsideJoin;
  rec->delayMs = delayMs;
  ++rec->count;
  if (rec->hasHandle) {
    // An earlier run joined from its own thread left its handle behind.
    pthread_detach(rec->handle);
    rec->hasHandle = false;
  }
  pthread_t handle;
  const int ret = pthread_create(&handle, nullptr, body, rec);
  if (ret != 0) {
    HALDEN_ASSERT_TEXT(ret == 0, "thrd_success == ret");
    rec->isended = true;
    rec->delayMs = -1;
    --rec->count;
    return false;
  }
  rec->handle = handle;
  rec->hasHandle = true;
  return true;
}

}  // namespace

Thread::Thread(Runnable* target, bool outsideJoin)
    : m_runableref(new RunRecord), outsideJoin_(outsideJoin) {
  m_runableref->target = target;
  m_runableref->count = 1;
}

Thread::~Thread() {
  m_runableref->lock.lock();
  dropReference(m_runableref);
}

void Thread::start() {
  RunRecord* rec = m_runableref;
  std::lock_guard<SpinLock> guard(rec->lock);
  if (!rec->isended) return;
  launch(rec, outsideJoin_, threadBody, -1);
}

int Thread::startAfter(int64_t ms) {
  RunRecord* rec = m_runableref;
  std::lock_guard<SpinLock> guard(rec->lock);
  if (!rec->isended) return -1;
  rec->delayCondition.cancelAnyway();
  rec->cancelDelayedStart = false;
  return launch(rec, outsideJoin_, delayedThreadBody, ms) ? 0 : -1;
}

void Thread::cancelAfter() {
  RunRecord* rec = m_runableref;
  rec->lock.lock();
  rec->cancelDelayedStart = true;
  rec->lock.unlock();
  rec->delayCondition.notifyAll(true);
}

bool Thread::isRunning() const {
  std::lock_guard<SpinLock> guard(m_runableref->lock);
  return !m_runableref->isended;
}

void Thread::join() {
  RunRecord* rec = m_runableref;
  rec->lock.lock();
  if (rec->joinInProgress) {
    // Another thread is already waiting; a second wait on one thread is not allowed.
    HALDEN_ASSERT_TEXT(!rec->joinInProgress, "!m_runableref->isjoined");
    rec->lock.unlock();
    return;
  }
  if (rec->isended || !rec->hasHandle) {
    rec->lock.unlock();
    return;
  }
  rec->isjoined = true;
  const pthread_t handle = rec->handle;
  if (pthread_equal(handle, pthread_self())) {
    // Joined from its own thread: nothing to wait for; the handle is
    // released when the record goes or the thread is started again.
    rec->lock.unlock();
    return;
  }
  rec->joinInProgress = true;
  rec->lock.unlock();
  pthread_join(handle, nullptr);
  std::lock_guard<SpinLock> guard(rec->lock);
  if (rec->hasHandle && pthread_equal(rec->handle, handle)) rec->hasHandle = false;
  rec->joinInProgress = false;
}

}  // namespace halden::comm
