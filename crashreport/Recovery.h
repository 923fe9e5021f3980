// Recovery points of the crash path: a step that may fault (reading memory of
// another module, calling a host hook) runs under one, and a fault inside it
// returns to the point instead of ending the report. One thread at a time may
// hold a point; another thread's steps then run without one.
#pragma once

#include <setjmp.h>

#include <sys/types.h>

namespace HnBugReport::detail {

struct RecoverySlot {
  sigjmp_buf env;
};

RecoverySlot& recoverySlot();
bool claimRecovery();  // false when another thread holds the point
void releaseRecovery();

// From the signal handler: when this thread holds a point, jumps back to it
// (never returns then).
void recoverIfPossible();

// Runs `step`; true when it finished, false when a fault abandoned it.
template <class Step>
bool runRecoverable(Step&& step) {
  if (!claimRecovery()) {
    step();
    return true;
  }
  if (sigsetjmp(recoverySlot().env, 1) != 0) {
    releaseRecovery();
    return false;
  }
  step();
  releaseRecovery();
  return true;
}

}  // namespace HnBugReport::detail
