/*
 * Turns a failed check into one fatal-level log record and returns the log core's result to the
 * caller. The entry points all end in vassertion, which formats into a fixed stack buffer, fills
 * in the record and writes it.
 */
#include "base/log/Assert.h"

#include <cstdarg>
#include <cstdio>

#include "base/log/LogCore.h"

namespace {

constexpr size_t kAssertTextSize = 4096;

LogRecordInfo assertionRecord(const char* file, int line, const char* func) {
  LogRecordInfo info;
  info.level = kLevelFatal;
  info.tag = "halden::comm";
  info.fileName = file;
  info.funcName = func;
  info.line = line;
  halden::hlog::getTimeOfDay(&info.time, nullptr);
  info.pid = hlogPid();
  info.tid = hlogTid();
  info.mainTid = hlogMainTid();
  return info;
}

int vassertion(const char* file, int line, const char* func, const char* expression,
               const char* format, va_list* args) {
  char text[kAssertTextSize];
  int n = std::snprintf(text, sizeof text, "[ASSERT(%s)]", expression ? expression : "");
  if (n < 0) n = 0;
  // snprintf returns the length it wanted, which can exceed the buffer: a 5,000-character
  // expression gives n = 5010. Without this test, sizeof text - n would wrap to a huge size.
  if (format && args && static_cast<size_t>(n) < sizeof text - 1) {
    std::vsnprintf(text + n, sizeof text - n, format, *args);
  }
  LogRecordInfo info = assertionRecord(file, line, func);
  return hlogWrite(&info, text);
}

}  // namespace

extern "C" int __ASSERT(const char* file, int line, const char* func, const char* expression) {
  return vassertion(file, line, func, expression, nullptr, nullptr);
}

extern "C" int __ASSERT2(const char* file, int line, const char* func, const char* expression,
                         const char* format, ...) {
  va_list args;
  va_start(args, format);
  // The list goes by pointer so that __ASSERT can pass null for no message.
  int r = vassertion(file, line, func, expression, format, &args);
  va_end(args);
  return r;
}

namespace halden::comm {

void hlogAssert(const LogRecordInfo& record, const char* expression, const char* text) {
  ::__ASSERT2(record.fileName, record.line, record.funcName, expression, "%s", text ? text : "");
}

}  // namespace halden::comm
