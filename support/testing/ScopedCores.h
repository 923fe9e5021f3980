// Benchmarks "on one core" and "on two": narrows the process's CPU affinity
// to the first `count` CPUs it may use, for as long as the object lives
// (threads and programs started meanwhile inherit it), then restores it.
#pragma once

#include <sched.h>

namespace vantel::testing {

class ScopedCores {
 public:
  explicit ScopedCores(int count);
  ~ScopedCores();
  ScopedCores(const ScopedCores&) = delete;
  ScopedCores& operator=(const ScopedCores&) = delete;

  // False when the process may not use that many CPUs (nothing changed).
  bool ok() const { return ok_; }

 private:
  cpu_set_t saved_;
  bool ok_ = false;
};

}  // namespace vantel::testing
