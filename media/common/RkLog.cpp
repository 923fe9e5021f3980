/*
 * Formats log lines and passes them to the host's callback, and connects the media core's logging
 * to the same path. Both printf-style entry points format the message and end it with a line
 * break, the short one takes finished text, and all three meet in DoLog, which composes the line.
 * The callback is checked before formatting to save work and loaded again in DoLog, since another
 * thread may have replaced it in between. The output level is stored and passed to the core but
 * filters nothing here.
 */
#include "media/common/RkLog.h"

#include "support/TextConv.h"
#include "base/text/WideFormat.h"
#include "media/core/utils/RkCoreLog.h"

#include <cstdarg>
#include <cstdio>
#include <string>

namespace {

// Turns null into an empty string, so the narrow entry points never pass a null tag, and a null
// tag prints as "[]".
std::u16string widen(const char* text) { return text ? support::utf8ToUtf16(text) : std::u16string(); }

bool endsWith(const std::u16string& text, char16_t c) { return !text.empty() && text.back() == c; }

}  // namespace

RkLog& RkLog::GetInstance() {
  static RkLog instance;
  return instance;
}

// Each field is copied atomically but not the pair, so another thread may briefly see the new
// callback with the old level. The core isn't told of either.
RkLog& RkLog::operator=(const RkLog& other) {
  callback_.store(other.callback_.load());
  outputLevel_.store(other.outputLevel_.load());
  return *this;
}

RkLog& RkLog::operator=(RkLog&& other) { return *this = static_cast<const RkLog&>(other); }

// The leading :: picks the core's global function; without it the name would mean this method. The
// pointer is stored without ownership, and a thread that has already loaded it may still call it
// after a replacement, so the host must keep the old object alive until such calls end.
void RkLog::SetLogCallback(IRkLogCallback* callback) {
  ::SetLogCallback(&RkCoreLogCallback);
  callback_.store(callback, std::memory_order_release);
}

IRkLogCallback* RkLog::GetLogCallback() const { return callback_.load(std::memory_order_acquire); }

void RkLog::SetLogOutputLevel(RkPlayerLogLevel level) {
  ::SetLogLevel(RkGetCoreLogLevelFromLorviLogLevel(level));
  outputLevel_.store(level, std::memory_order_relaxed);
}

RkPlayerLogLevel RkLog::GetLogOutputLevel() const {
  return static_cast<RkPlayerLogLevel>(outputLevel_.load(std::memory_order_relaxed));
}

void RkLog::DoLogA(RkPlayerLogLevel level, const char* tag, const char* file, int line, const char* function,
                   const char* format, ...) {
  if (format == nullptr || GetLogCallback() == nullptr) return;  // nobody listens: format nothing
  std::string message;
  va_list args;
  va_start(args, format);
  // The measuring pass uses up its argument list, so it gets a copy and args stays fresh for the
  // real pass.
  va_list counting;
  va_copy(counting, args);
  const int count = std::vsnprintf(nullptr, 0, format, counting);
  va_end(counting);
  if (count > 0) {
    // One extra character leaves room for the terminator that vsnprintf writes; the second resize
    // removes it again. A count of 5 gives 6, then 5.
    message.resize(static_cast<size_t>(count) + 1);
    std::vsnprintf(message.data(), message.size(), format, args);
    message.resize(static_cast<size_t>(count));
  }
  va_end(args);
  if (message.empty() || message.back() != '\n') message += "\r\n";

  const std::u16string wideTag = widen(tag);
  const std::u16string wideFile = widen(file);
  const std::u16string wideFunction = widen(function);
  const std::u16string wideMessage = widen(message.c_str());
  DoLog(level, wideTag.c_str(), wideFile.c_str(), line, wideFunction.c_str(), wideMessage.c_str());
}

void RkLog::DoLogW(RkPlayerLogLevel level, const char16_t* tag, const char16_t* file, int line,
                   const char16_t* function, const char16_t* format, ...) {
  if (format == nullptr || GetLogCallback() == nullptr) return;
  va_list args;
  va_start(args, format);
  std::u16string message = base::vformatWide(format, args);
  va_end(args);
  if (!endsWith(message, u'\n')) message += u"\r\n";
  DoLog(level, tag, file, line, function, message.c_str());
}

void RkLog::DoLogA(RkPlayerLogLevel level, const char* tag, const char* message) {
  if (GetLogCallback() == nullptr) return;
  const std::u16string wideTag = widen(tag);
  const std::u16string wideMessage = widen(message);
  DoLog(level, wideTag.c_str(), nullptr, 0, nullptr, wideMessage.c_str());
}

void RkLog::DoLog(RkPlayerLogLevel level, const char16_t* tag, const char16_t* file, int line,
                  const char16_t* function, const char16_t* message) {
  IRkLogCallback* callback = callback_.load(std::memory_order_acquire);
  if (callback == nullptr) return;  // removed while the message was formatted
  std::u16string text;
  if (tag != nullptr) {
    text += u'[';
    text += tag;
    text += u']';
  }
  text += u'[';
  if (file != nullptr) {
    text += file;
    text += u':';
    text += support::utf8ToUtf16(std::to_string(line));
  }
  if (function != nullptr) {
    text += u',';
    text += function;
  }
  text += u']';
  if (message != nullptr) text += message;
  // Formatted messages already end in LF here, so this CR serves finished messages without a line
  // break.
  if (!endsWith(text, u'\r') && !endsWith(text, u'\n')) text += u'\r';
  callback->DoLogW(level, text.c_str());
}

// Within the known range the result is 4 minus the core level: 1 gives 3 (warning) and -1 gives 5
// (none).
RkPlayerLogLevel RkGetLorviLogLevelFromCoreLogLevel(int coreLevel) {
  switch (coreLevel) {
    case -1: return RK_PLAYER_LOG_LEVEL_NONE;
    case 0: return RK_PLAYER_LOG_LEVEL_ERROR;
    case 1: return RK_PLAYER_LOG_LEVEL_WARNING;
    case 2: return RK_PLAYER_LOG_LEVEL_INFO;
    case 3: return RK_PLAYER_LOG_LEVEL_DEBUG;
    case 4: return RK_PLAYER_LOG_LEVEL_VERBOSE;
    default: return RK_PLAYER_LOG_LEVEL_VERBOSE;
  }
}

int RkGetCoreLogLevelFromLorviLogLevel(int apiLevel) {
  switch (apiLevel) {
    case RK_PLAYER_LOG_LEVEL_VERBOSE: return 4;
    case RK_PLAYER_LOG_LEVEL_DEBUG: return 3;
    case RK_PLAYER_LOG_LEVEL_INFO: return 2;
    case RK_PLAYER_LOG_LEVEL_WARNING: return 1;
    case RK_PLAYER_LOG_LEVEL_ERROR: return 0;
    case RK_PLAYER_LOG_LEVEL_NONE: return -1;
    default: return 4;
  }
}

// The short overload matters: the core's text is already formatted, and a percent sign in it must
// not be read as a conversion.
void RkCoreLogCallback(int coreLevel, const char* tag, const char* text) {
  RkLog::GetInstance().DoLogA(RkGetLorviLogLevelFromCoreLogLevel(coreLevel), tag, text);
}
