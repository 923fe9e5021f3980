/*
 * Hands each problem line to the sink that is set, or to standard error when there is none.
 */
#include "platform/window/MessageLog.h"

#include <atomic>
#include <cstdio>

#include "platform/window/WindowMessages.h"

namespace platform::window {
namespace {

std::atomic<MessageLogSink> g_sink{nullptr};

}  // namespace

void setMessageLogSink(MessageLogSink sink) { g_sink.store(sink); }

void logMessageProblem(const std::string& line) {
  // Loaded once, so a sink cleared meanwhile cannot turn into a null call.
  if (MessageLogSink sink = g_sink.load())
    sink(line.c_str());
  else
    std::fprintf(stderr, "window messages: %s\n", line.c_str());
}

}  // namespace platform::window
