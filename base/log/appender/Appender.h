// The process-wide log appender: the one sink of the hlog log.
#pragma once

#include "base/log/appender/AppenderConfig.h"
#include "base/log/LogRecordInfo.h"

// Creates and opens the process's appender and installs it as the log
// core's sink; it is closed at process exit. A second call only notes in the
// current file that the appender is already open.
void appenderOpen(const AppenderConfig& config);
// Wakes the flush thread; nothing is written on the calling thread.
void appenderFlush();
// Test programs: HloggerAppender::drainForTesting on the process's appender.
void appenderDrainForTesting();
// The function installed in the log core.
void appenderWriteSink(const LogRecordInfo* info, const char* text);
// Writes the closing line, flushes the last block and clears the cache file.
// Runs once, whether called directly or at process exit; a caller that meets
// a close under way on another thread returns when that close has ended.
void appenderCloseAtExit();

namespace halden::hlog {
class HloggerAppender;
// The process's appender, or null before appenderOpen.
HloggerAppender* processAppender();
}  // namespace halden::hlog
