/*
 * Collects a message piece by piece and delivers it as one record when the logger is destroyed.
 * Formatting mistakes do not throw: they leave a marker in the text and raise the level to fatal.
 * On destruction the hook sees the record first and can drop it by returning false; otherwise it
 * goes to the assertion path or the log core.
 */
#include "base/log/HLogger.h"

#include "base/log/LogCore.h"
#include "base/log/Assert.h"

namespace halden::hlog {

std::string integerToText(long long value, int radix) {
  static const char kDigits[] =
      "ZYXWVUTSRQPONMLKJIHGFEDCBA9876543210123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  if (radix < 2 || radix > 36) return "itoa err";
  std::string reversed;
  long long v = value;
  // Digits come lowest first and are reversed at the end: -255 in radix 16 collects "FF-" and
  // returns "-FF". Testing after the first pass lets 0 yield "0".
  do {
    // The table is read from its middle, so negative remainders need no negation
    // (and the smallest value does not overflow).
    reversed += kDigits[35 + v % radix];
    v /= radix;
  } while (v != 0);
  if (value < 0) reversed += '-';
  return std::string(reversed.rbegin(), reversed.rend());
}

}  // namespace halden::hlog

HLogger::HLogger(LogLevel level, const char* tag, const char* file, const char* func, int line,
                 int traceFlag, Hook hook)
    : hook_(hook) {
  info_.level = level;
  info_.tag = tag;
  info_.fileName = file;
  info_.funcName = func;
  info_.line = line;
  info_.traceFlag = traceFlag;
  message_.reserve(512);
}

void HLogger::setAssert(const char* expression) {
  isAssert_ = true;
  expression_ = expression ? expression : "";
}

void HLogger::DoTypeSafeFormat(const char* format, const HLogArg* const args[kMaxArgs]) {
  if (!format) return;
  using halden::hlog::integerToText;
  int next = 0;
  for (const char* p = format; *p; ++p) {
    if (*p != '%') {
      message_ += *p;
      continue;
    }
    const char c = p[1];
    if (c == '\0') {
      message_ += '%';
      break;
    }
    int index = -1;
    // One digit is read, so "%12" is argument 1 followed by the text "2".
    if (c >= '0' && c <= '9') {
      index = c - '0';
    } else if (c == '_') {
      index = next;
    } else if (c == '%') {
      message_ += '%';
      ++p;
      continue;
    } else {
      message_ += "{!!! void HLogger::DoTypeSafeFormat: %";
      message_ += c;
      message_ += " not fit mode !!!}";
      info_.level = kLevelFatal;
      continue;  // goes on with c itself
    }
    ++p;
    // "%_" continues from the last index used, so "%3%_" takes arguments 3 and 4.
    next = index + 1;
    const HLogArg* arg = (args && index < kMaxArgs) ? args[index] : nullptr;
    if (!arg) {
      message_ += "{!!! void HLogger::DoTypeSafeFormat: _args[" + integerToText(index, 10) + "] == NULL !!!}";
      info_.level = kLevelFatal;
    } else if (!arg->str()) {
      message_ += "{!!! void HLogger::DoTypeSafeFormat: _args[" + integerToText(index, 10) +
                  "]->str() == NULL !!!}";
      info_.level = kLevelFatal;
    } else {
      message_ += arg->str();
    }
  }
}

HLogger& HLogger::format(const char* fmt, std::initializer_list<HLogArg> args) {
  // Unfilled slots stay null and are reported as missing. The pointers refer to the caller's list,
  // so the table serves only during this call.
  const HLogArg* table[kMaxArgs] = {};
  int i = 0;
  for (const HLogArg& a : args) {
    if (i == kMaxArgs) break;
    table[i++] = &a;
  }
  DoTypeSafeFormat(fmt, table);
  return *this;
}

HLogger::~HLogger() {
  // An assertion is reported even without text; an ordinary empty message writes nothing.
  if (!isAssert_ && message_.empty()) return;
  halden::hlog::getTimeOfDay(&info_.time, nullptr);
  // The hook receives references, so it can also change the record and the text.
  if (hook_ && !hook_(info_, message_)) return;
  // Only the place, expression and text go on; __ASSERT2 builds its own record, so a level or tag
  // set by the hook is not used.
  if (isAssert_) {
    ::__ASSERT2(info_.fileName, info_.line, info_.funcName, expression_.c_str(), "%s", message_.c_str());
  } else {
    hlogWrite(nullRecord_ ? nullptr : &info_, message_.c_str());
  }
}
