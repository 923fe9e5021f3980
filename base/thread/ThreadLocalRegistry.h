// Per-thread values with a clean-up. A thread that stores a value and ends
// without taking it back leaves it in the registry; the registry frees such
// values, at most every 30 minutes, on the next store of any thread.
#pragma once

#include <pthread.h>

#include <cstdint>

namespace halden::comm {

using ThreadValueCleanup = void (*)(void* value);

// Records `value` as the calling thread's value of `slot` (replacing its
// earlier one) and prunes the values of ended threads when 30 minutes have
// passed since the last pruning. Nothing happens for a null slot or clean-up.
void registryStore(const void* slot, ThreadValueCleanup cleanup, void* value);

// Milliseconds source of the pruning rule; tests put in their own clock.
using RegistryTickSource = uint64_t (*)();
RegistryTickSource setRegistryTickSource(RegistryTickSource source);

// A thread-local slot paired with a clean-up function.
class ThreadLocalSlot {
 public:
  explicit ThreadLocalSlot(ThreadValueCleanup cleanup);
  ~ThreadLocalSlot();
  ThreadLocalSlot(const ThreadLocalSlot&) = delete;
  ThreadLocalSlot& operator=(const ThreadLocalSlot&) = delete;

  void* get() const;
  // Stores the calling thread's value and tells the registry.
  void set(void* value);

 private:
  pthread_key_t key_;
  bool valid_;
  ThreadValueCleanup cleanup_;
};

}  // namespace halden::comm
