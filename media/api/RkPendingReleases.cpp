/*
 * Counts unfinished work under one lock and lets a caller wait, up to a deadline, for the count to
 * reach zero. Begin raises it and hands out a token, whose End lowers it through Finish and wakes
 * the waiters. ArmTeardownWait ties the same wait to static destruction.
 */
#include "media/api/RkPendingReleases.h"

#include "media/api/RkSdkLog.h"
#include "support/Clock.h"

namespace {

// Made on the first ArmTeardownWait, so destroyed before every static made
// earlier, in this library or the core's; its end is the library's teardown.
struct RkPendingReleasesTeardown {
  ~RkPendingReleasesTeardown() {
    RkPendingReleases::Get().WaitAtTeardown(support::steadyClock(), RkPendingReleases::kTeardownBoundUs);
  }
};

}  // namespace

RkPendingReleases::Token& RkPendingReleases::Token::operator=(Token&& other) noexcept {
  if (this != &other) {
    // Ends the work this token already counted; overwriting m_owner alone would leave the count
    // too high for good.
    End();
    m_owner = other.m_owner;
    other.m_owner = nullptr;
  }
  return *this;
}

void RkPendingReleases::Token::End() {
  if (RkPendingReleases* owner = m_owner) {
    // Cleared first, so a second End, or the destructor after it, counts nothing down.
    m_owner = nullptr;
    owner->Finish();
  }
}

RkPendingReleases& RkPendingReleases::Get() {
  static RkPendingReleases* const tracker = new RkPendingReleases();
  return *tracker;
}

void RkPendingReleases::ArmTeardownWait() { static const RkPendingReleasesTeardown teardown; }

RkPendingReleases::Token RkPendingReleases::Begin() {
  std::lock_guard lock(m_lock);
  ++m_pending;
  return Token(this);
}

void RkPendingReleases::Finish() {
  {
    std::lock_guard lock(m_lock);
    --m_pending;
  }
  m_changed.notify_all();
}

int RkPendingReleases::Pending() const {
  std::lock_guard lock(m_lock);
  return m_pending;
}

bool RkPendingReleases::WaitUntilNone(support::Clock& clock, int64_t boundUs) {
  std::unique_lock lock(m_lock);
  // Fixed once, so wake-ups that leave work pending do not extend the wait.
  const int64_t deadlineUs = clock.nowUs() + boundUs;
  while (m_pending > 0) {
    // Work may finish just as the time runs out, so the count is checked again and zero still
    // gives true.
    if (clock.waitUntil(m_changed, lock, deadlineUs) && m_pending > 0) return false;
  }
  return true;
}

bool RkPendingReleases::WaitAtTeardown(support::Clock& clock, int64_t boundUs) {
  if (WaitUntilNone(clock, boundUs)) return true;
  RK_SDK_LOG(WARNING, u"RkPendingReleases", u"RkPendingReleases::WaitAtTeardown",
             u"%d player task(s) or adapter release(s) still running after %lld ms; the library ends without them",
             Pending(), static_cast<long long>(boundUs / 1000));
  return false;
}
