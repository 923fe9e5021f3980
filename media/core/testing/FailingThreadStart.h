#pragma once

// Makes thread creation fail on demand, for tests of what a worker does when
// its thread cannot start. The test program's own pthread_create takes the
// place of the C library's for every caller in the process (the core library
// included) and forwards to the next definition unless failures are armed.
// Include from exactly one source file of a test program.

#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <cerrno>

namespace failing_thread_start {

inline std::atomic<bool> armed{false};

// Thread creation fails with EAGAIN while an instance lives.
struct Scope {
  Scope() { armed.store(true); }
  ~Scope() { armed.store(false); }
  Scope(const Scope&) = delete;
  Scope& operator=(const Scope&) = delete;
};

}  // namespace failing_thread_start

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*), void* arg) {
  using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
  static const Create next = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "pthread_create"));
  if (failing_thread_start::armed.load()) return EAGAIN;
  return next(thread, attr, start, arg);
}
