/*
 * Every access goes through one mutex, and setIfGreater compares and stores in a single hold, so
 * racing callers cannot lower the value through it.
 */
#include "media/core/player/RkGuardedInt64.h"

RkGuardedInt64::RkGuardedInt64(int64_t value) : m_value(value) {}

int64_t RkGuardedInt64::get() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_value;
}

void RkGuardedInt64::set(int64_t value) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_value = value;
}

bool RkGuardedInt64::setIfGreater(int64_t value) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // An equal value is refused too: with 5 stored, 5 returns false and 6 is stored.
  if (value <= m_value) return false;
  m_value = value;
  return true;
}
