// A signed 64-bit value with a mutex of its own: each read and each write
// holds it for the copy only. For values that one thread publishes and others
// read, where a reader must never see a torn value and nothing else is kept in
// step with it.
#pragma once

#include <cstdint>
#include <mutex>

class RkGuardedInt64 {
 public:
  explicit RkGuardedInt64(int64_t value = 0);
  RkGuardedInt64(const RkGuardedInt64&) = delete;
  RkGuardedInt64& operator=(const RkGuardedInt64&) = delete;

  int64_t get() const;
  void set(int64_t value);
  // Stores `value` only when it is greater than the stored one, compared and
  // stored in one hold of the lock; true when it was stored.
  bool setIfGreater(int64_t value);

 private:
  mutable std::mutex m_mutex;
  int64_t m_value;
};
