// Types shared by both sides of the local RPC transport (see README.md in this
// folder for the wire format).
#pragma once

#include <array>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "support/Hex.h"

namespace platform::rpc {

// RPC status: 0 or the status number the caller of a failed call sees. The
// numbers cross the wire in reply frames, so they keep the platform's values.
using Status = int32_t;

inline constexpr Status kOk = 0;
inline constexpr Status kAccessDenied = 5;              // the security callback refused the caller
inline constexpr Status kInvalidParameter = 87;
inline constexpr Status kInvalidStringBinding = 1700;
inline constexpr Status kInvalidBinding = 1702;
inline constexpr Status kProtseqNotSupported = 1703;    // only "ncalrpc" exists
inline constexpr Status kInvalidEndpointFormat = 1706;  // empty or too long for a socket path
inline constexpr Status kAlreadyListening = 1713;
inline constexpr Status kNoProtseqsRegistered = 1714;
inline constexpr Status kNotListening = 1715;
inline constexpr Status kUnknownInterface = 1717;       // no such UUID, or another major version
inline constexpr Status kCantCreateEndpoint = 1720;     // runtime folder or socket unusable
inline constexpr Status kOutOfResources = 1721;
inline constexpr Status kServerUnavailable = 1722;      // no server at the endpoint
inline constexpr Status kServerTooBusy = 1723;          // concurrent-call limit reached
inline constexpr Status kNoCallActive = 1725;
inline constexpr Status kCallFailed = 1726;             // unreadable/oversized frame, failed routine
inline constexpr Status kDuplicateEndpoint = 1740;      // a live server owns the endpoint
inline constexpr Status kProcnumOutOfRange = 1745;
inline constexpr Status kCallCancelled = 1818;  // the reply did not come within the call's time-out

// Largest `[in]` array or reply string a frame may carry.
inline constexpr uint32_t kMaxPayload = 64u * 1024u * 1024u;

struct Uuid {
  std::array<uint8_t, 16> bytes{};  // RFC 4122 order: as the text reads, left to right

  // "8d1bcfd5-881d-41ff-b3b2-f03007a72396" (either case); nullopt when malformed.
  static constexpr std::optional<Uuid> parse(std::string_view text);
  bool operator==(const Uuid&) const = default;
};

constexpr std::optional<Uuid> Uuid::parse(std::string_view text) {
  constexpr auto hex = support::hexDigitValue;
  if (text.size() != 36) return std::nullopt;
  Uuid u;
  size_t byte = 0;
  for (size_t i = 0; i < text.size();) {
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (text[i] != '-') return std::nullopt;
      ++i;
      continue;
    }
    const int hi = hex(text[i]);
    const int lo = hex(text[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    u.bytes[byte++] = static_cast<uint8_t>(hi * 16 + lo);
    i += 2;
  }
  return u;
}

// A UUID from its text at compile time, e.g. for interface constants that other
// static objects copy: "8d1bcfd5-881d-41ff-b3b2-f03007a72396".
consteval Uuid uuidOf(const char (&text)[37]) {
  const std::optional<Uuid> u = Uuid::parse(std::string_view(text, 36));
  if (!u) throw "malformed UUID";
  return *u;
}

// An interface identity: UUID and version. Calls match on UUID and major version.
struct InterfaceId {
  Uuid uuid;
  uint16_t major = 0;
  uint16_t minor = 0;
};

// A transport failure of a client call, as the caller's exception guard sees it.
class RpcException : public std::exception {
 public:
  explicit RpcException(Status status, std::string detail = {});
  Status status() const { return status_; }
  const char* what() const noexcept override { return text_.c_str(); }
  // What the transport knows of the cause, e.g. "endpoint E: no such endpoint";
  // empty when it knows nothing more than the status.
  const std::string& detail() const { return detail_; }

 private:
  Status status_;
  std::string detail_;
  std::string text_;
};

// Why `endpoint` gives kInvalidEndpointFormat ("empty name", "not valid text",
// "name too long"), or empty when its name is usable.
std::string endpointFormatProblem(std::u16string_view endpoint);

}  // namespace platform::rpc
