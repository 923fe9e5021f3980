#include "base/thread/ThreadLocalRegistry.h"

#include <dirent.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <map>
#include <mutex>
#include <set>

namespace halden::comm {

namespace {

constexpr uint64_t kPruneIntervalMs = 1800000;  // 30 minutes

uint64_t monotonicMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000 + static_cast<uint64_t>(ts.tv_nsec) / 1000000;
}

struct SlotEntry {
  ThreadValueCleanup cleanup = nullptr;
  std::map<pid_t, void*> values;  // kernel thread id -> value last stored by it
};

struct Registry {
  std::mutex mutex;
  std::map<const void*, SlotEntry> slots;
  uint64_t lastPrune = 0;  // 0 = never
  RegistryTickSource tick = monotonicMs;
};

Registry& registry() {
  // Never destroyed: threads may store values while the process exits.
  static Registry* r = new Registry;
  return *r;
}

// Ids of the threads of this process that exist now; false when they cannot be listed.
bool liveThreadIds(std::set<pid_t>& ids) {
  DIR* dir = opendir("/proc/self/task");
  if (!dir) return false;
  while (dirent* e = readdir(dir)) {
    char* end = nullptr;
    long id = std::strtol(e->d_name, &end, 10);
    if (end != e->d_name && *end == '\0' && id > 0) ids.insert(static_cast<pid_t>(id));
  }
  closedir(dir);
  return true;
}

}  // namespace

RegistryTickSource setRegistryTickSource(RegistryTickSource source) {
  Registry& r = registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  RegistryTickSource previous = r.tick;
  r.tick = source ? source : monotonicMs;
  return previous;
}

namespace {

// `ownPrevious` is the value the calling thread itself held in the slot, when
// known. A different value recorded under this thread id was left by an ended
// thread whose id the system has given again: it is freed, not overwritten.
void store(const void* slot, ThreadValueCleanup cleanup, void* value, bool knowsOwn,
           void* ownPrevious) {
  if (!slot || !cleanup) return;
  Registry& r = registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  SlotEntry& entry = r.slots[slot];
  entry.cleanup = cleanup;
  if (knowsOwn) {
    auto old = entry.values.find(gettid());
    if (old != entry.values.end() && old->second != ownPrevious && old->second != value) {
      cleanup(old->second);
      entry.values.erase(old);
    }
  }
  if (value)
    entry.values[gettid()] = value;
  else
    entry.values.erase(gettid());  // taken back: nothing left to free for this thread

  const uint64_t now = r.tick();
  if (r.lastPrune == 0) {
    r.lastPrune = now;
    return;
  }
  if (now - r.lastPrune < kPruneIntervalMs) return;
  r.lastPrune = now;
  std::set<pid_t> live;
  if (!liveThreadIds(live)) return;
  for (auto& [key, e] : r.slots) {
    for (auto it = e.values.begin(); it != e.values.end();) {
      if (live.count(it->first)) {
        ++it;
        continue;
      }
      e.cleanup(it->second);
      it = e.values.erase(it);
    }
  }
}

}  // namespace

void registryStore(const void* slot, ThreadValueCleanup cleanup, void* value) {
  store(slot, cleanup, value, false, nullptr);
}

ThreadLocalSlot::ThreadLocalSlot(ThreadValueCleanup cleanup)
    : valid_(pthread_key_create(&key_, nullptr) == 0), cleanup_(cleanup) {}

ThreadLocalSlot::~ThreadLocalSlot() {
  if (valid_) pthread_key_delete(key_);
}

void* ThreadLocalSlot::get() const { return valid_ ? pthread_getspecific(key_) : nullptr; }

void ThreadLocalSlot::set(void* value) {
  if (!valid_) return;
  void* previous = pthread_getspecific(key_);
  pthread_setspecific(key_, value);
  store(this, cleanup_, value, true, previous);
}

}  // namespace halden::comm
