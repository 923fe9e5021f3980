/*
 * Converts between messages and the bytes of a frame. The Make functions write fields through a
 * PickleWriter and move the result into the payload; the Read functions take them back in the same
 * order through a PickleReader. Fields carry no names or types, so the order of writes and reads
 * must stay matched.
 */
#include "apps/docviewer/ipc_client/IpcMessage.h"

namespace docviewer {

namespace {

void put32(unsigned char* at, uint32_t value) {
  // Shifting gives the same bytes on any host: 0x4F0016 is stored as 16 00 4F 00.
  for (int i = 0; i < 4; ++i) at[i] = static_cast<unsigned char>(value >> (8 * i));
}

uint32_t get32(const unsigned char* at) {
  return uint32_t{at[0]} | uint32_t{at[1]} << 8 | uint32_t{at[2]} << 16 | uint32_t{at[3]} << 24;
}

}  // namespace

std::array<unsigned char, kIpcHeaderSize> IpcMessage::EncodeHeader() const {
  std::array<unsigned char, kIpcHeaderSize> header{};
  put32(header.data(), static_cast<uint32_t>(payload.size()));
  put32(header.data() + 4, static_cast<uint32_t>(routing));
  put32(header.data() + 8, type);
  put32(header.data() + 12, flags);
  return header;
}

uint32_t IpcMessage::DecodeHeader(const unsigned char* header) {
  routing = static_cast<int32_t>(get32(header + 4));
  type = get32(header + 8);
  flags = get32(header + 12);
  return get32(header);
}

void PickleWriter::WriteInt(int32_t value) {
  unsigned char bytes[4];
  put32(bytes, static_cast<uint32_t>(value));
  payload_.append(reinterpret_cast<const char*>(bytes), 4);
}

void PickleWriter::WriteString(std::string_view text) {
  WriteInt(static_cast<int32_t>(text.size()));
  payload_.append(text);
  // Five bytes get three zeros. The outer % 4 turns the 4 that a length of 8 would give into 0.
  payload_.append((4 - text.size() % 4) % 4, '\0');
}

bool PickleReader::ReadInt(int32_t& value) {
  // at_ never passes the payload's size, so the subtraction cannot wrap. The assignment records
  // the failure and makes the answer false in one step.
  if (failed_ || payload_.size() - at_ < 4) return !(failed_ = true);
  value = static_cast<int32_t>(get32(reinterpret_cast<const unsigned char*>(payload_.data()) + at_));
  at_ += 4;
  return true;
}

bool PickleReader::ReadString(std::string& text) {
  int32_t length = 0;
  if (!ReadInt(length)) return false;
  // A length of 5 takes up 8 bytes, and the padding must be present too. For -1 the sum wraps to 2
  // and padded becomes 0, so only the test for a negative length stops it.
  const size_t padded = (static_cast<size_t>(length) + 3) / 4 * 4;
  if (length < 0 || padded > payload_.size() - at_) return !(failed_ = true);
  text.assign(payload_.substr(at_, static_cast<size_t>(length)));
  at_ += padded;
  return true;
}

IpcMessage MakeRemoteJsapiRequest(const std::string& name, const std::string& encryptedBody) {
  IpcMessage message;
  message.routing = kRoutingRequest;
  message.type = kMsgRemoteJsapiRequest;
  PickleWriter writer;
  writer.WriteString(name);
  writer.WriteString(encryptedBody);
  message.payload = std::move(writer.payload());
  return message;
}

IpcMessage MakeControlEvent(const PagrinControlEvent& event) {
  IpcMessage message;
  message.routing = kRoutingControl;
  message.type = kMsgControlEvent;
  PickleWriter writer;
  writer.WriteInt(event.event);
  writer.WriteString(event.data);
  writer.WriteString(event.channel);
  writer.WriteString(event.message);
  message.payload = std::move(writer.payload());
  return message;
}

bool ReadRemoteJsapiResponse(const IpcMessage& message, int32_t& taskId, std::string& data) {
  PickleReader reader(message.payload);
  // The fields are filled as they are read, so taskId may already be set when the answer is false.
  return reader.ReadInt(taskId) && reader.ReadString(data);
}

bool ReadControlEvent(const IpcMessage& message, PagrinControlEvent& event) {
  PickleReader reader(message.payload);
  return reader.ReadInt(event.event) && reader.ReadString(event.data) && reader.ReadString(event.channel) &&
         reader.ReadString(event.message);
}

}  // namespace docviewer
