// A thread object that runs a Runnable on its own operating-system thread,
// at once or after a delay. The object may be destroyed while its thread
// still runs: the shared run record lives until the last of the object and
// the thread lets go of it, so a temporary object started with a delay is the
// way to schedule one-shot background work.
#pragma once

#include <cstdint>

#include "base/thread/Runnable.h"

namespace halden::comm {

struct RunRecord;

class Thread {
 public:
  // Takes ownership of `target`. With `outsideJoin` the thread is expected to
  // be joined; otherwise its resources go back to the system when it ends.
  explicit Thread(Runnable* target, bool outsideJoin = false);
  virtual ~Thread();
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;

  // Starts the thread; does nothing while it is still running.
  void start();
  // Starts the thread, which waits `ms` milliseconds before it runs the
  // target; 0, or -1 when the thread cannot be created or is still running.
  int startAfter(int64_t ms);
  // Makes a delayed start that is still waiting end without running the target.
  void cancelAfter();
  bool isRunning() const;
  // Waits for the thread to end; returns at once on the thread itself.
  void join();

 private:
  RunRecord* m_runableref;
  bool outsideJoin_;
};

}  // namespace halden::comm
