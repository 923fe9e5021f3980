// Debugger output (OutputDebugStringA and OutputDebugStringW). Linux has no
// debugger channel, so the text goes to standard error, or, when the
// environment names a file in VANTEL_DEBUG_LOG, is appended to that file.
// Each call's text leaves in one write, so lines that several threads write
// at once never mix. The text is written as given: callers add their own line
// feeds, as they would for a debugger.
#pragma once

namespace platform::debugout {

// The environment variable that sends debugger output to a file.
inline constexpr const char* kDebugLogVariable = "VANTEL_DEBUG_LOG";

// UTF-8 text; null writes nothing.
void OutputDebugStringA(const char* text);
// UTF-16 text, written as UTF-8 (malformed units become U+FFFD); null writes
// nothing.
void OutputDebugStringW(const char16_t* text);

}  // namespace platform::debugout
