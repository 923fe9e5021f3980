// Assertion hooks of the base library. A failed check is written to the log
// as a fatal-level record (tag "halden::comm") and the caller goes on: the
// library never stops a process on a failed check.
#pragma once

#include "base/log/LogRecordInfo.h"

extern "C" {
// Logs "[ASSERT(<expression>)]"; returns the log core's result (0).
int __ASSERT(const char* file, int line, const char* func, const char* expression);
// The same, followed by the printf-style message, cut to 4,096 bytes.
int __ASSERT2(const char* file, int line, const char* func, const char* expression,
              const char* format, ...) __attribute__((format(printf, 5, 6)));
}

namespace halden::comm {

// Reports `expression` with the record's place in the source; `text` is
// written as it is (never read as a format).
void hlogAssert(const LogRecordInfo& record, const char* expression, const char* text);

}  // namespace halden::comm

#define HALDEN_ASSERT(e) \
  ((e) ? (void)0 : (void)::__ASSERT(__FILE__, __LINE__, __PRETTY_FUNCTION__, #e))
// The same with the expression text given apart (when the text names the
// check differently from the code that makes it).
#define HALDEN_ASSERT_TEXT(e, text) \
  ((e) ? (void)0 : (void)::__ASSERT(__FILE__, __LINE__, __PRETTY_FUNCTION__, text))
#define HALDEN_ASSERT2(e, ...) \
  ((e) ? (void)0 : (void)::__ASSERT2(__FILE__, __LINE__, __PRETTY_FUNCTION__, #e, __VA_ARGS__))
