// The add-on's log: printf-style lines on standard output, each a prefix of
// level tag and area in square brackets and a message. Prefix and message are
// two separate writes, so lines of several threads may interleave.
#pragma once

namespace tarvo::engine {

// Formats like printf and writes to standard output; adds no line end and
// does not flush.
void logPrint(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The prefixes of the add-on's lines.
inline constexpr char kLogInfoAcc[] = "[TARVO_INFO][ACC]: ";
inline constexpr char kLogWarnHandlerAllocator[] = "[TARVO_WARN][HandlerAllocator]: ";
inline constexpr char kLogWarnMatrixFlow[] = "[TARVO_WARN][MatrixFlow]: ";
inline constexpr char kLogFatalMatrixFlow[] = "[TARVO_FATAL][MatrixFlow]: ";
inline constexpr char kLogWarnEngine[] = "[TARVO_WARN][Engine]: ";
inline constexpr char kLogFatalEngine[] = "[TARVO_FATAL][Engine]: ";

}  // namespace tarvo::engine
