/*
 * Runs a member function on a POSIX thread and lets the owner wait for its end. start hands a
 * heap-allocated wrapper to pthread_create; from then on the new thread owns it, calls through it,
 * clears the shared flag and deletes it. The flag is a heap object of its own, so moving an
 * RkThread passes on its address and the running thread's pointer stays valid. The flag has to
 * outlive the thread function, which is why the destructor joins before freeing it.
 */
#include "media/core/utils/RkThread.h"

#include <unistd.h>

#include <cstring>

#include "media/core/utils/RkCoreLog.h"
#include "support/Hex.h"

namespace {
constexpr const char* kThreadTag = "RkThread";
constexpr int kActiveWaitRounds = 50;
constexpr useconds_t kActiveWaitSleepUs = 10000;
}  // namespace

RkThread::RkThread() = default;

// Leaves the source like a default-constructed value, so its destructor neither joins nor frees
// the flag that now belongs here.
RkThread::RkThread(RkThread&& other) noexcept
    : m_handle(other.m_handle), m_id(std::move(other.m_id)), m_joinable(other.m_joinable), m_pIsActive(other.m_pIsActive) {
  std::memset(&other.m_handle, 0, sizeof(other.m_handle));
  other.m_id.clear();
  other.m_joinable = false;
  other.m_pIsActive = nullptr;
}

RkThread& RkThread::operator=(RkThread&& other) noexcept {
  if (this == &other) return *this;
  // The target must hold no thread that still runs: such a thread would
  // still write the flag freed here.
  delete m_pIsActive;
  m_handle = other.m_handle;
  m_id = std::move(other.m_id);
  m_joinable = other.m_joinable;
  m_pIsActive = other.m_pIsActive;
  std::memset(&other.m_handle, 0, sizeof(other.m_handle));
  other.m_id.clear();
  other.m_joinable = false;
  other.m_pIsActive = nullptr;
  return *this;
}

RkThread::~RkThread() {
  // m_joinable also catches a function that has ended but was not joined yet; its POSIX thread
  // holds resources until then.
  if (m_joinable || isActive()) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kThreadTag, "~RkThread m_pIsActive(%p) is ture, try to join",
                static_cast<void*>(m_pIsActive));
    join();
  }
  if (m_pIsActive) {
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, kThreadTag, "~RkThread delete m_pIsActive(%p)", static_cast<void*>(m_pIsActive));
    delete m_pIsActive;
    m_pIsActive = nullptr;
  }
}

bool RkThread::allocateActiveFlag() {
  m_pIsActive = new (std::nothrow) std::atomic<uint8_t>(0);
  if (!m_pIsActive) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kThreadTag, "RkThread failed to new m_pIsActive");
    return false;
  }
  return true;
}

// Needs the flag from allocateActiveFlag, which it dereferences. A null wrapper leaves the value
// non-joinable with the flag at 0.
void RkThread::start(ArgumentsWrapperBase* wrapper) {
  if (!wrapper) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kThreadTag, "RkThread failed to new pArgsWrapper");
    return;
  }
  wrapper->isActive = m_pIsActive;
  // Both before the thread exists, so that a joiner never sees a started
  // thread as inactive.
  m_joinable = true;
  m_pIsActive->exchange(1);

  pthread_attr_t attr;
  pthread_attr_init(&attr);
  // A failed pthread_create leaves its output undefined; the local keeps that out of m_handle.
  pthread_t handle;
  // On success the new thread may already have deleted the wrapper, so that path must not touch it
  // again.
  const int ret = pthread_create(&handle, &attr, &ArgumentsWrapperBase::callThreadFunc, wrapper);
  if (ret == 0) {
    m_handle = handle;
    m_id = describeHandle(m_handle);
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, kThreadTag, "RkThread created, ID(%s), m_pIsActive(%p)", m_id.c_str(),
                static_cast<void*>(m_pIsActive));
  } else {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kThreadTag, "RkThread failed to create, ID(%s), m_pIsActive(%p), ret:%d",
                m_id.c_str(),
                static_cast<void*>(m_pIsActive), ret);
    // No thread took the wrapper over, so it is still owned here.
    delete wrapper;
    m_joinable = false;
    m_pIsActive->exchange(0);
  }
  pthread_attr_destroy(&attr);
}

void* RkThread::ArgumentsWrapperBase::callThreadFunc(void* arg) {
  ArgumentsWrapperBase* wrapper = static_cast<ArgumentsWrapperBase*>(arg);
  wrapper->call();
  if (wrapper->isActive) {
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, kThreadTag, "RkThread(ID:%s) callThreadFunc set m_pIsThreadActive(%p) to false",
                RkThread::currentThread().id().c_str(), static_cast<void*>(wrapper->isActive));
    // Last touch of anything the owner shares: after this the owner may free
    // the flag.
    wrapper->isActive->exchange(0);
    wrapper->isActive = nullptr;
  }
  delete wrapper;
  return nullptr;
}

void RkThread::join() {
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, kThreadTag, "RkThread(ID:%s) start to join", m_id.c_str());
  if (m_joinable) {
    const int ret = pthread_join(m_handle, nullptr);
    if (ret != 0) {
      RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kThreadTag, "RkThread(ID:%s) failed to join, ret:%d", m_id.c_str(), ret);
    } else {
      RK_CORE_LOG(RK_LOG_LEVEL_INFO, kThreadTag, "RkThread(ID:%s) join finished", m_id.c_str());
    }
    m_joinable = false;
  } else {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kThreadTag, "RkThread(ID:%s) try to join a non-joinable thread", m_id.c_str());
  }
  // A successful pthread_join means the flag is already 0. The loop matters when the join failed
  // or was not possible, and gives up after 50 rounds of 10000 us, about half a second.
  for (int round = 0; round < kActiveWaitRounds && isActive(); ++round) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kThreadTag, "RkThread(ID:%s) m_pIsActive(%p) is still true, wait for it",
                m_id.c_str(),
                static_cast<void*>(m_pIsActive));
    usleep(kActiveWaitSleepUs);
  }
}

void RkThread::detach() { RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kThreadTag, "RkThread doesn't allow detach"); }

// The result is not joinable and has no flag, so destroying it does nothing to the calling thread.
RkThread RkThread::currentThread() {
  RkThread self;
  self.m_handle = pthread_self();
  self.m_id = describeHandle(self.m_handle);
  return self;
}

bool RkThread::isSameThread(const RkThread& other) const {
  static const pthread_t kNone{};
  // An all-zero handle stands for no thread, so two empty values do not compare as the same
  // thread.
  if (std::memcmp(&m_handle, &kNone, sizeof(pthread_t)) == 0) return false;
  return pthread_equal(m_handle, other.m_handle) != 0;
}

bool RkThread::isActive() const { return m_pIsActive && m_pIsActive->load() != 0; }

// On a little-endian machine with 8-byte handles, 0x1234 becomes "0x3412000000000000".
std::string RkThread::describeHandle(const pthread_t& handle) {
  uint8_t bytes[sizeof(pthread_t)];
  std::memcpy(bytes, &handle, sizeof(pthread_t));
  return "0x" + support::encodeHexLower(bytes, sizeof bytes);
}
