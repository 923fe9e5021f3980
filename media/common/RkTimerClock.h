// The timer of RkTimer.h on a given clock. IRkTimer::Create uses the steady
// clock; tests hand in a manual one so that no test sleeps in real time.
// Internal to RkCommon and its tests.
#pragma once

#include "media/common/RkTimer.h"
#include "support/Clock.h"

// Like IRkTimer::Create; `clock` (not owned) must outlive the timer.
IRkTimer* rkCreateTimerOnClock(long intervalMs, bool repeat, support::Clock& clock);
