// A 64-bit value read and written whole from several threads.
#pragma once

#include <cstdint>
#include <mutex>

class RkGuardedInt64 {
 public:
  int64_t get() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_value;
  }
  void set(int64_t value) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_value = value;
  }

 private:
  mutable std::mutex m_mutex;
  int64_t m_value = 0;
};
