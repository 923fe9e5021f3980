// A logger object that collects one message and writes it as one record
// when it goes out of scope, with a type-safe formatter ("%0".."%9" pick an
// argument by index, "%_" the next one).
#pragma once

#include <initializer_list>
#include <string>

#include "base/log/LogRecordInfo.h"

// One argument of the type-safe formatter: an object that gives a text, or
// none (a null C string).
class HLogArg {
 public:
  HLogArg(const char* s) : valid_(s != nullptr), text_(s ? s : "") {}
  HLogArg(const std::string& s) : valid_(true), text_(s) {}
  HLogArg(long long v) : valid_(true), text_(std::to_string(v)) {}
  HLogArg(int v) : HLogArg(static_cast<long long>(v)) {}
  HLogArg(double v) : valid_(true), text_(std::to_string(v)) {}
  // The text, or null for an argument made from a null string.
  const char* str() const { return valid_ ? text_.c_str() : nullptr; }

 private:
  bool valid_;
  std::string text_;
};

class HLogger {
 public:
  using Hook = bool (*)(LogRecordInfo& info, std::string& message);
  static constexpr int kMaxArgs = 16;

  HLogger(LogLevel level, const char* tag, const char* file, const char* func, int line,
          int traceFlag = 0, Hook hook = nullptr);
  ~HLogger();
  HLogger(const HLogger&) = delete;
  HLogger& operator=(const HLogger&) = delete;

  // Appends `format` with its arguments; a slot past the table or null is a
  // missing argument.
  void DoTypeSafeFormat(const char* format, const HLogArg* const args[kMaxArgs]);

  // DoTypeSafeFormat over a list of arguments (at most kMaxArgs are used).
  HLogger& format(const char* fmt, std::initializer_list<HLogArg> args);

  HLogger& operator<<(const char* s) {
    message_ += s ? s : "(null)";
    return *this;
  }
  HLogger& operator<<(const std::string& s) {
    message_ += s;
    return *this;
  }

  // Makes the record an assertion report of `expression`.
  void setAssert(const char* expression);
  // Writes the text without a record header.
  void setNullRecord(bool on) { nullRecord_ = on; }

  const std::string& message() const { return message_; }
  const LogRecordInfo& info() const { return info_; }

 private:
  LogRecordInfo info_;
  std::string message_;
  bool isAssert_ = false;
  std::string expression_;
  bool nullRecord_ = false;
  Hook hook_;
};

namespace halden::hlog {

// Writes `value` in `radix` (2 to 36; "itoa err" outside) with a leading "-"
// for negatives.
std::string integerToText(long long value, int radix);

}  // namespace halden::hlog
