/*
 * Builds one log line of padded columns and hands it to the debug output and the adapter's log
 * file. writeAdapterLog formats the caller's arguments, passes the message through
 * redactUrlQueries, gathers module, process, thread and time, and leaves the layout to
 * formatAdapterLogLine. That function takes all its input as parameters, so its result does not
 * depend on the running process. A line that exceeds the size limit reaches neither output.
 */
#include "plugins/liveplayer/AdapterLog.h"

#include <dlfcn.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#include "platform/debugout/DebugOutput.h"
#include "plugins/liveplayer/AdapterLogFile.h"
#include "plugins/liveplayer/LogRedaction.h"
#include "support/TextConv.h"

namespace liveplayer {

namespace {

// Width is counted in UTF-16 units after the conversion. A longer column is kept whole and pushes
// the later ones to the right.
std::u16string padded(std::string_view column, size_t width) {
  std::u16string units = support::utf8ToUtf16(column);
  if (units.size() < width) units.append(width - units.size(), u' ');
  return units;
}

std::string sourceColumn(std::string_view file, int level, int line) {
  std::string column(file);
  const size_t slash = file.find_last_of("/\\");
  // "src/a/File.cpp" gives "File.cpp"; a path that ends in a slash is kept whole, since nothing
  // would remain.
  if (slash != std::string_view::npos && slash + 1 < file.size()) column = file.substr(slash + 1);
  if (level != kAdapterLogOut) column += ":" + std::to_string(line);
  return column;
}

std::string vformat(const char* format, va_list args) {
  va_list copy;
  // The first vsnprintf only measures and uses up the list it is given, so it works on a copy and
  // leaves args for the second call.
  va_copy(copy, args);
  const int size = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (size <= 0) return std::string();
  // One extra byte for the terminator, which the resize below cuts off again.
  std::string text(static_cast<size_t>(size) + 1, '\0');
  std::vsnprintf(text.data(), text.size(), format, args);
  text.resize(static_cast<size_t>(size));
  return text;
}

}  // namespace

std::string logLevelText(int level) {
  switch (level) {
    case 0: return "[T]";
    case 1: return "[I]";
    case 2: return "[W]";
    case 3: return "[E]";
    case 4: return "[F]";
    case 5: return "[IN]";
    case 6: return "[OUT]";
    default: return std::string();
  }
}

std::string shortFunctionName(std::string_view name) {
  const size_t last = name.rfind("::");
  // A leading "::" is returned here as well, so last - 1 below cannot wrap around.
  if (name.size() <= 2 || last == std::string_view::npos || last == 0) return std::string(name);
  const size_t before = name.rfind("::", last - 1);
  if (before == std::string_view::npos) return std::string(name);
  // Keeps the last two parts: "a::b::c" becomes "b::c", while "b::c" stays as it is.
  return std::string(name.substr(before + 2));
}

std::string logTimestamp(const LocalTime& t) {
  char text[64];
  std::snprintf(text, sizeof(text), "[%02u-%02u %02u:%02u:%02u.%u]", t.month, t.day, t.hour, t.minute, t.second,
                t.millisecond);
  return text;
}

std::string moduleFileName() {
  Dl_info info{};
  // Looks up the address of this very function, which yields the binary that contains this code,
  // be it a shared library or the program itself.
  if (::dladdr(reinterpret_cast<void*>(&moduleFileName), &info) == 0 || !info.dli_fname) return std::string();
  const std::string_view path = info.dli_fname;
  const size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string functionNameFromSignature(std::string_view signature) {
  std::string_view name = signature.substr(0, signature.find('('));
  // The return type (if any) ends at the last blank outside template brackets.
  int depth = 0;
  size_t start = 0;
  for (size_t i = 0; i < name.size(); ++i) {
    if (name[i] == '<') ++depth;
    if (name[i] == '>') --depth;
    // Blanks inside template brackets are skipped: "std::map<int, int> ns::A::f(int)" gives
    // "ns::A::f".
    if (name[i] == ' ' && depth == 0) start = i + 1;
  }
  return std::string(name.substr(start));
}

std::optional<std::u16string> formatAdapterLogLine(int level, std::string_view sourceFile, std::string_view function,
                                                   int line, std::string_view message,
                                                   const AdapterLogContext& context) {
  std::u16string text;
  text += padded("[#" + context.module + "#]", 20);
  text += u' ';
  text += padded("[" + std::to_string(context.processId) + ", " + std::to_string(context.threadId) + "]", 14);
  text += u' ';
  text += padded(logTimestamp(context.time), 24);
  text += u' ';
  text += padded(logLevelText(level), 8);
  text += u' ';
  text += padded(shortFunctionName(function), 48);
  text += u' ';
  text += padded(sourceColumn(sourceFile, level, line), 32);
  text += u" [";
  text += support::utf8ToUtf16(message);
  text += u"]\n";
  // The extra unit is the terminator. The limit covers the columns as well as the message, and a
  // line over it is dropped, not cut.
  if (text.size() + 1 > kAdapterLogLineUnits) return std::nullopt;
  return text;
}

void writeAdapterLog(int level, const char* sourceFile, const char* function, int line, const char* format, ...) {
  va_list args;
  va_start(args, format);
  // Runs on the finished text, so URLs that arrive through the arguments are covered as well as
  // those in the format.
  const std::string message = redactUrlQueries(vformat(format, args));
  va_end(args);
  AdapterLogContext context;
  context.module = moduleFileName();
  context.processId = static_cast<long>(::getpid());
  context.threadId = static_cast<long>(::syscall(SYS_gettid));
  context.time = localTimeNow();
  const std::optional<std::u16string> text =
      formatAdapterLogLine(level, sourceFile ? sourceFile : "", function ? function : "", line, message, context);
  if (!text) return;
  platform::debugout::OutputDebugStringW(text->c_str());
  static std::once_flag closeAtExit;
  // The first line that gets this far registers the handler, once for the process even when
  // several threads log together.
  std::call_once(closeAtExit, [] { std::atexit(&closeAdapterLogFile); });
  processAdapterLogFile().write(*text);
}

}  // namespace liveplayer
