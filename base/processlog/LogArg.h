// One typed argument of writeProcessLog.
#pragma once

#include <cstdint>
#include <cstring>

struct LogArg {
  enum Kind : uint8_t {
    kInteger = 0,
    kDouble = 1,
    kNarrowString = 2,  // const char*, UTF-8
    kWideString = 3,    // const char16_t*, UTF-16
    kNone = 255,        // the end of the arguments
  };

  uint8_t kind = kNone;
  uint64_t value = 0;  // the integer, the bits of the double, or the string pointer

  static LogArg fromInt32(int32_t v) {
    return LogArg{kInteger, static_cast<uint64_t>(static_cast<int64_t>(v))};
  }
  static LogArg fromUInt32(uint32_t v) { return LogArg{kInteger, static_cast<uint64_t>(v)}; }
  static LogArg fromDouble(double v) {
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return LogArg{kDouble, bits};
  }
  static LogArg fromString(const char* s) {
    return LogArg{kNarrowString, static_cast<uint64_t>(reinterpret_cast<uintptr_t>(s))};
  }
  static LogArg fromWideString(const char16_t* s) {
    return LogArg{kWideString, static_cast<uint64_t>(reinterpret_cast<uintptr_t>(s))};
  }
};
