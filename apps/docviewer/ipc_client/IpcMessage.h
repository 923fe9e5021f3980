// The messages on the messenger's pipe. A frame is a 16-byte header
// (u32 LE payload size, i32 LE routing id, u32 LE type, u32 LE flags, 0) and
// the payload, whose fields are ints (4 bytes LE) and strings (an int length,
// the bytes, zero padding to a multiple of 4).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace docviewer {

inline constexpr size_t kIpcHeaderSize = 16;
// The largest payload either side handles; a longer one announced in a
// header ends the channel before anything is allocated for it.
inline constexpr uint32_t kIpcMaxPayload = 134217728;

inline constexpr uint32_t kMsgRemoteJsapiRequest = 0x4F0016;   // viewer -> messenger
inline constexpr uint32_t kMsgRemoteJsapiResponse = 0x4F0018;  // messenger -> viewer
inline constexpr uint32_t kMsgControlEvent = 0x4F001A;         // both ways

inline constexpr int32_t kRoutingRequest = -2;
inline constexpr int32_t kRoutingControl = 0x7FFFFFFF;

inline constexpr int32_t kControlHeartbeat = 10002;
inline constexpr int32_t kControlClose = 2;
inline constexpr int32_t kControlFront = 3;
inline constexpr int32_t kControlOpenFile = 4;

struct IpcMessage {
  int32_t routing = 0;
  uint32_t type = 0;
  uint32_t flags = 0;
  std::string payload;

  std::array<unsigned char, kIpcHeaderSize> EncodeHeader() const;
  // Fills routing, type and flags; answers the payload size announced.
  uint32_t DecodeHeader(const unsigned char* header);
};

class PickleWriter {
 public:
  void WriteInt(int32_t value);
  void WriteString(std::string_view text);
  std::string& payload() { return payload_; }

 private:
  std::string payload_;
};

// Reads fields in order; a field that would end past the payload fails,
// and so does every read after it.
class PickleReader {
 public:
  explicit PickleReader(std::string_view payload) : payload_(payload) {}
  bool ReadInt(int32_t& value);
  bool ReadString(std::string& text);

 private:
  std::string_view payload_;
  size_t at_ = 0;
  bool failed_ = false;
};

struct PagrinControlEvent {
  int32_t event = 0;
  std::string data;
  std::string channel;
  std::string message;
};

IpcMessage MakeRemoteJsapiRequest(const std::string& name, const std::string& encryptedBody);
IpcMessage MakeControlEvent(const PagrinControlEvent& event);
bool ReadRemoteJsapiResponse(const IpcMessage& message, int32_t& taskId, std::string& data);
bool ReadControlEvent(const IpcMessage& message, PagrinControlEvent& event);

}  // namespace docviewer
