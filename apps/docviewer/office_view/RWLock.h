// The reader/writer lock behind every message loop's incoming task queue.
// Two forms share one interface: the system's own lock (a pthread rwlock set
// to prefer writers), and a portable one built from a mutex and condition
// objects for systems where that kind cannot be set. Both prefer writers: a
// reader waits while any writer holds or waits for the lock.
#pragma once

#include <memory>

namespace docviewer {

class RWLockWrapper {
 public:
  virtual ~RWLockWrapper() = default;
  virtual void WriteLock() = 0;
  virtual void WriteUnlock() = 0;
  virtual void ReadLock() = 0;
  virtual void ReadUnlock() = 0;
};

// The system form when the probe finds writer preference settable, else the
// portable form. The probe runs once per process.
std::unique_ptr<RWLockWrapper> CreateRWLock();

// Whether CreateRWLock hands out the system form.
bool SystemRWLockAvailable();

// Makes the probe answer `available` (tests reach the portable form this
// way); ResetRWLockProbeForTesting lets the real probe answer again.
void ForceRWLockProbeForTesting(bool available);
void ResetRWLockProbeForTesting();

// Both forms, for tests that drive each directly.
std::unique_ptr<RWLockWrapper> CreateSystemRWLock();
std::unique_ptr<RWLockWrapper> CreatePortableRWLock();

}  // namespace docviewer
