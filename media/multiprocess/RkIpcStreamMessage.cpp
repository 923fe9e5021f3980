/*
 * Builds typed messages and reads them back. The Append methods pass a small lambda to one
 * template, which writes a fresh archive at the end of the payload and updates the length; the
 * Read methods do the same through a second template, which moves a read position. Reads run over
 * a separate copy of the received payload, so one object can serve as a handler's input and its
 * output.
 */
#include "media/multiprocess/RkIpcStreamMessage.h"

#include "media/multiprocess/RkPortableBinaryDeserialize.h"
#include "media/multiprocess/RkPortableBinarySerialize.h"

RkIpcStreamMessage::RkIpcStreamMessage(int32_t requestCategory, int32_t requestCommand) {
  kind = RK_IPC_MESSAGE_REQUEST;
  category = requestCategory;
  command = requestCommand;
  // The base constructor left its marker text here; it has to go before the first append.
  payload.clear();
}

RkIpcStreamMessage::RkIpcStreamMessage(const RkIpcMessage& received)
    : RkIpcMessage(received), read_(received.payload) {}

RkIpcStreamMessage RkIpcStreamMessage::ReplyTo(const RkIpcMessage& request) {
  RkIpcStreamMessage reply;
  reply.kind = RK_IPC_MESSAGE_REPLY;
  reply.id = request.id;
  reply.category = request.category;
  reply.command = request.command;
  reply.payload.clear();
  // Arguments are read from this copy, so appending results to the payload does not disturb them.
  reply.read_ = request.payload;
  return reply;
}

template <class Save>
void RkIpcStreamMessage::Append(Save save) {
  const size_t before = payload.size();
  try {
    RkPortableBinarySerialize archive(payload);
    save(archive);
  } catch (...) {
    payload.resize(before);  // no half-written archive stays behind
    throw;
  }
  // Reached only when the save succeeded. After a failed one the payload is cut back to its old
  // size, which the old length still describes.
  length = static_cast<uint32_t>(payload.size());
}

// The archive shortens `rest` as it loads, and what remains gives the new position. With 10 bytes
// and position 4, `rest` starts with 6; a load that takes 5 leaves 1, so the position becomes 9. A
// load that throws skips that assignment. The return type is deduced, so this body has to stay
// above the methods that call it.
template <class Load>
auto RkIpcStreamMessage::Read(Load load) {
  std::string_view rest(read_);
  rest.remove_prefix(readPosition_);
  RkPortableBinaryDeserialize archive(rest);
  auto value = load(archive);
  readPosition_ = read_.size() - rest.size();
  return value;
}

void RkIpcStreamMessage::AppendBool(bool v) {
  Append([v](auto& a) { a.SaveBool(v); });
}
void RkIpcStreamMessage::AppendInt16(int16_t v) {
  Append([v](auto& a) { a.SaveInt16(v); });
}
void RkIpcStreamMessage::AppendInt32(int32_t v) {
  Append([v](auto& a) { a.SaveInt32(v); });
}
void RkIpcStreamMessage::AppendInt64(int64_t v) {
  Append([v](auto& a) { a.SaveInt64(v); });
}
void RkIpcStreamMessage::AppendUInt16(uint16_t v) {
  Append([v](auto& a) { a.SaveUInt16(v); });
}
void RkIpcStreamMessage::AppendUInt32(uint32_t v) {
  Append([v](auto& a) { a.SaveUInt32(v); });
}
void RkIpcStreamMessage::AppendUInt64(uint64_t v) {
  Append([v](auto& a) { a.SaveUInt64(v); });
}
void RkIpcStreamMessage::AppendFloat(float v) {
  Append([v](auto& a) { a.SaveFloat(v); });
}
void RkIpcStreamMessage::AppendString(std::string_view v) {
  Append([v](auto& a) { a.SaveString(v); });
}
void RkIpcStreamMessage::AppendWString(std::u16string_view v) {
  Append([v](auto& a) { a.SaveWString(v); });
}
void RkIpcStreamMessage::AppendInt32Sequence(const std::vector<int32_t>& v) {
  Append([&v](auto& a) { a.SaveInt32Sequence(v); });
}
void RkIpcStreamMessage::AppendStringSequence(const std::vector<std::string>& v) {
  Append([&v](auto& a) { a.SaveStringSequence(v); });
}
void RkIpcStreamMessage::AppendRect(const RkArchiveRect& v) {
  Append([&v](auto& a) { a.SaveRect(v); });
}

bool RkIpcStreamMessage::ReadBool() {
  return Read([](auto& a) { return a.LoadBool(); });
}
int16_t RkIpcStreamMessage::ReadInt16() {
  return Read([](auto& a) { return a.LoadInt16(); });
}
int32_t RkIpcStreamMessage::ReadInt32() {
  return Read([](auto& a) { return a.LoadInt32(); });
}
int64_t RkIpcStreamMessage::ReadInt64() {
  return Read([](auto& a) { return a.LoadInt64(); });
}
uint16_t RkIpcStreamMessage::ReadUInt16() {
  return Read([](auto& a) { return a.LoadUInt16(); });
}
uint32_t RkIpcStreamMessage::ReadUInt32() {
  return Read([](auto& a) { return a.LoadUInt32(); });
}
uint64_t RkIpcStreamMessage::ReadUInt64() {
  return Read([](auto& a) { return a.LoadUInt64(); });
}
float RkIpcStreamMessage::ReadFloat() {
  return Read([](auto& a) { return a.LoadFloat(); });
}
std::string RkIpcStreamMessage::ReadString() {
  return Read([](auto& a) { return a.LoadString(); });
}
std::u16string RkIpcStreamMessage::ReadWString() {
  return Read([](auto& a) { return a.LoadWString(); });
}
// A sequence over the limit throws inside the load, so the read position still stands before it
// and the same sequence can be read again with a larger limit.
std::vector<int32_t> RkIpcStreamMessage::ReadInt32Sequence(uint64_t maxCount) {
  return Read([maxCount](auto& a) { return a.LoadInt32Sequence(maxCount); });
}
std::vector<std::string> RkIpcStreamMessage::ReadStringSequence(uint64_t maxCount) {
  return Read([maxCount](auto& a) { return a.LoadStringSequence(maxCount); });
}
RkArchiveRect RkIpcStreamMessage::ReadRect() {
  return Read([](auto& a) { return a.LoadRect(); });
}
