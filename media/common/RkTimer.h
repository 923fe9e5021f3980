// A one-shot or periodic timer with its own thread. The listener is called on
// that thread; Start, Stop and the expiry are serialised by one recursive
// mutex, so OnTimer may call Start or Stop of its own timer, and once Stop
// returns no further OnTimer begins until the next Start.
#pragma once

#include "media/common/RkCommonExport.h"

class RK_COMMON_EXPORT IRkTimerListener {
 public:
  IRkTimerListener() = default;
  IRkTimerListener(const IRkTimerListener&) = default;
  virtual ~IRkTimerListener() = default;
  IRkTimerListener& operator=(const IRkTimerListener&) = default;

  virtual void OnTimer() = 0;
};

class RK_COMMON_EXPORT IRkTimer {
 public:
  // A new timer (its thread already running) that expires `intervalMs` after
  // each Start, and, with `repeat`, every `intervalMs` after that. The caller
  // owns it and deletes it, never from inside OnTimer.
  static IRkTimer* Create(long intervalMs, bool repeat);

  IRkTimer() = default;
  IRkTimer(const IRkTimer&) = default;
  virtual ~IRkTimer() = default;
  IRkTimer& operator=(const IRkTimer&) = default;

  // Not owned; may change at any time; null removes the listener.
  virtual void SetListener(IRkTimerListener* listener) = 0;
  // Arms the timer from now, replacing a running countdown.
  virtual void Start() = 0;
  // Disarms it; a later Start arms it again.
  virtual void Stop() = 0;
};
