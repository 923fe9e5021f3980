// The adapter log: one fixed-column line per call of the SDK loader and the
// adapters, to the debugger output and to the adapter log's file
// (AdapterLogFile.h). Used only while the switch is on (AdapterLogSwitch.h);
// ADAPTER_LOG tests it before it builds any argument.
//
// A line: "%-20s %-14s %-24s %-8s %-48s %-32s [" with the module "[#file#]",
// the process "[pid, tid]", the time "[MM-DD hh:mm:ss.ms]", the level
// ("[T]" "[I]" "[W]" "[E]" "[F]" "[IN]" "[OUT]"), the function's last two
// components and the source "file:line" (no line at level 6); each padded to
// its width in UTF-16 units and never cut; then the message, "]" and a line
// feed. The message is formatted as UTF-8 and written as UTF-16; every URL's
// query string in it is written as "?…". A line of 57,344 units or more with
// its terminating zero is dropped.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "plugins/liveplayer/AdapterLogSwitch.h"
#include "plugins/liveplayer/LocalTime.h"

namespace liveplayer {

inline constexpr int kAdapterLogInfo = 1;
inline constexpr int kAdapterLogOut = 6;
// The line buffer, in UTF-16 units with the terminating zero.
inline constexpr size_t kAdapterLogLineUnits = 57344;

// Everything of a line but the caller's arguments.
struct AdapterLogContext {
  std::string module;
  long processId = 0;
  long threadId = 0;
  LocalTime time;
};

std::string logLevelText(int level);
// "A::B::C" keeps "B::C"; a name of one or two components stays whole.
std::string shortFunctionName(std::string_view name);
std::string logTimestamp(const LocalTime& time);
// The file name of the module that holds this code (the plug-in's file).
std::string moduleFileName();
// "void ns::Class::method(int)" (a compiler's signature) -> "ns::Class::method".
std::string functionNameFromSignature(std::string_view signature);

// The whole line, or nothing when it does not fit the line buffer.
std::optional<std::u16string> formatAdapterLogLine(int level, std::string_view sourceFile, std::string_view function,
                                                   int line, std::string_view message,
                                                   const AdapterLogContext& context);

void writeAdapterLog(int level, const char* sourceFile, const char* function, int line, const char* format, ...)
    __attribute__((format(printf, 5, 6)));

}  // namespace liveplayer

// A level-1 line from the calling function, only while the log is on.
#define ADAPTER_LOG(...)                                                                                            \
  do {                                                                                                              \
    if (::liveplayer::adapterLogOn()) {                                                                             \
      ::liveplayer::writeAdapterLog(::liveplayer::kAdapterLogInfo, __FILE__,                                        \
                                    ::liveplayer::functionNameFromSignature(__PRETTY_FUNCTION__).c_str(), __LINE__, \
                                    __VA_ARGS__);                                                                   \
    }                                                                                                               \
  } while (0)
