/*
 * Turns window messages and answers into little-endian bytes and back. A frame is a 32-bit length
 * that does not count itself, then kind, message, wParam and lParam (24 bytes); WM_COPYDATA adds a
 * tag, a byte count and the data. Encoder and parser share the two size constants but spell out
 * the field order separately, so a change of layout must touch both. The parser keeps no state:
 * after NeedMore it starts again at the front of the longer buffer.
 */
#include "platform/window/MessageFrame.h"

#include <utility>

#include "support/LittleEndian.h"

namespace platform::window {
namespace {

// kind, msg, wParam, lParam after the length field.
constexpr size_t kFixedRest = 4 + 4 + 8 + 8;
// dwData and n follow for WM_COPYDATA.
constexpr size_t kCopyDataHead = 8 + 4;

void appendLe32(std::string& out, uint32_t v) {
  unsigned char b[4];
  support::storeLe32(b, v);
  out.append(reinterpret_cast<const char*>(b), sizeof b);
}

void appendLe64(std::string& out, uint64_t v) {
  unsigned char b[8];
  support::storeLe64(b, v);
  out.append(reinterpret_cast<const char*>(b), sizeof b);
}

}  // namespace

std::string encodeMessageFrame(FrameKind kind, const WindowMessage& message) {
  const bool copyData = message.message == WM_COPYDATA;
  const size_t rest = kFixedRest + (copyData ? kCopyDataHead + message.copyData.size() : 0);
  std::string out;
  out.reserve(4 + rest);
  appendLe32(out, static_cast<uint32_t>(rest));
  appendLe32(out, static_cast<uint32_t>(kind));
  appendLe32(out, message.message);
  appendLe64(out, message.wParam);
  appendLe64(out, static_cast<uint64_t>(message.lParam));
  if (copyData) {
    appendLe64(out, message.copyDataTag);
    appendLe32(out, static_cast<uint32_t>(message.copyData.size()));
    out += message.copyData;
  }
  return out;
}

std::string encodeAnswer(int64_t result) {
  std::string out;
  appendLe32(out, 8);
  appendLe64(out, static_cast<uint64_t>(result));
  return out;
}

// Reads 12 bytes, so the caller must have the whole answer in; on false *result is left as it was.
bool decodeAnswer(const unsigned char* bytes, int64_t* result) {
  if (support::loadLe32(bytes) != 8) return false;
  *result = static_cast<int64_t>(support::loadLe64(bytes + 4));
  return true;
}

ParseResult parseMessageFrame(std::string_view buffer, size_t* consumed, FrameKind* kind, WindowMessage* message) {
  const auto* p = reinterpret_cast<const unsigned char*>(buffer.data());
  if (buffer.size() < 4) return ParseResult::NeedMore;
  const uint32_t rest = support::loadLe32(p);
  if (rest < kFixedRest || rest > kMaxFrameRest) return ParseResult::Malformed;
  // The fixed fields tell whether the length fits the message before the
  // whole frame is in.
  if (buffer.size() < 4 + kFixedRest) return ParseResult::NeedMore;
  // Checked as a plain number first, so that the cast to FrameKind below can only give Post or
  // Send.
  const uint32_t rawKind = support::loadLe32(p + 4);
  if (rawKind > static_cast<uint32_t>(FrameKind::Send)) return ParseResult::Malformed;
  const uint32_t msg = support::loadLe32(p + 8);
  const bool copyData = msg == WM_COPYDATA;
  if (!copyData && rest != kFixedRest) return ParseResult::Malformed;
  if (copyData && rest < kFixedRest + kCopyDataHead) return ParseResult::Malformed;
  if (buffer.size() < 4 + static_cast<size_t>(rest)) return ParseResult::NeedMore;
  WindowMessage m;
  m.message = msg;
  m.wParam = support::loadLe64(p + 12);
  m.lParam = static_cast<int64_t>(support::loadLe64(p + 20));
  if (copyData) {
    m.copyDataTag = support::loadLe64(p + 28);
    const uint32_t n = support::loadLe32(p + 36);
    // The inner count must agree with the outer length: with rest 46, n must be 46 - 24 - 12 = 10.
    // This keeps the data inside the frame, and the outputs are written only after it holds.
    if (n != rest - kFixedRest - kCopyDataHead) return ParseResult::Malformed;
    m.copyData.assign(buffer.substr(4 + kFixedRest + kCopyDataHead, n));
  }
  *kind = static_cast<FrameKind>(rawKind);
  *message = std::move(m);
  *consumed = 4 + static_cast<size_t>(rest);
  return ParseResult::Complete;
}

}  // namespace platform::window
