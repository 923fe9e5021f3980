// The bytes of one window message on a window's socket, and of the answer to a
// sent one. Internal to the window library; the layout is in README.md.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/window/WindowMessages.h"

namespace platform::window {

enum class FrameKind : uint32_t { Post = 0, Send = 1 };

// A frame's rest may not exceed this (a WM_COPYDATA with a huge length field
// must not make the owner allocate it).
inline constexpr size_t kMaxFrameRest = 64u << 20;
// The answer to a send: u32 LE 8, i64 LE result.
inline constexpr size_t kAnswerSize = 12;

std::string encodeMessageFrame(FrameKind kind, const WindowMessage& message);
std::string encodeAnswer(int64_t result);
// The result of a whole answer; false when its length field is not 8.
bool decodeAnswer(const unsigned char* bytes, int64_t* result);

enum class ParseResult { NeedMore, Complete, Malformed };

// Parses the frame at the start of `buffer`. Complete: `*consumed` bytes form
// the frame, now in *kind and *message. Malformed: the connection must close.
ParseResult parseMessageFrame(std::string_view buffer, size_t* consumed, FrameKind* kind, WindowMessage* message);

}  // namespace platform::window
