// The front door of the hlog log: the level threshold, the installed sink,
// process and thread ids, and the main-thread id recorded at start-up.
#pragma once

#include <cstdint>

#include "base/log/LogRecordInfo.h"

using HlogSink = void (*)(const LogRecordInfo* info, const char* text);

void hlogSetLevel(int level);
// True when `level` reaches the threshold (nothing is enabled until hlogSetLevel).
bool hlogIsEnabledFor(int level);
// Installs the sink every record goes to; returns the previous one.
HlogSink hlogSetAppender(HlogSink sink);

// Hands a record to the sink, whatever the threshold. A record whose pid, tid
// and main tid are all -1 gets them filled in; a null text is passed as
// "NULL == _log" at the fatal level. Returns 0.
int hlogWrite(const LogRecordInfo* info, const char* text);

int64_t hlogPid();
int64_t hlogTid();  // kernel thread id
int64_t hlogMainTid();

// Stores the calling thread's id as the main thread id. It runs by itself
// among the static initialisers, on the thread that starts the process.
void recordMainThreadId();

namespace halden::hlog {

struct HlogTimeZone {
  int minutesWest = 0;  // standard-time offset, minutes west of UTC
  int dstFlag = 0;      // daylight saving in effect now
};

// Current wall-clock time (negative seconds become 0) and, when asked for,
// the time zone. Returns 0.
int getTimeOfDay(HlogTime* tv, HlogTimeZone* tz);

// The console callable that consoleLog hands its lines to; none by default.
using HlogConsoleSink = void (*)(const char* line);
HlogConsoleSink setConsoleSink(HlogConsoleSink sink);
HlogConsoleSink consoleSink();

}  // namespace halden::hlog
