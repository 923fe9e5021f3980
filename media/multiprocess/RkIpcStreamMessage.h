// A message with streams over its payload: values are appended one archive
// each (every value gets its own archive header, a composite value one for
// all its parts), and read back in the same order, one archive each.
//
// A read that fails throws (RkArchiveException and its kin) and leaves the
// read position where it was; the message itself stays usable.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "media/multiprocess/RkArchiveRect.h"
#include "media/multiprocess/RkIpcMessage.h"

class RkIpcStreamMessage : public RkIpcMessage {
 public:
  // A request: kind 2, id -1 (the sender sets it from nextIpcMessageId),
  // empty payload.
  RkIpcStreamMessage(int32_t category, int32_t command);
  // A received message, header and payload; reads run over its payload.
  explicit RkIpcStreamMessage(const RkIpcMessage& received);
  // The reply to `request`: kind 1, its id, category and command, an empty
  // payload; reads run over the request's payload, so a handler reads its
  // arguments from the object to which it appends its results.
  static RkIpcStreamMessage ReplyTo(const RkIpcMessage& request);

  void AppendBool(bool value);
  void AppendInt16(int16_t value);
  void AppendInt32(int32_t value);
  void AppendInt64(int64_t value);
  void AppendUInt16(uint16_t value);
  void AppendUInt32(uint32_t value);
  void AppendUInt64(uint64_t value);
  void AppendFloat(float value);
  void AppendString(std::string_view value);
  void AppendWString(std::u16string_view value);
  void AppendInt32Sequence(const std::vector<int32_t>& values);
  void AppendStringSequence(const std::vector<std::string>& values);
  void AppendRect(const RkArchiveRect& rect);

  bool ReadBool();
  int16_t ReadInt16();
  int32_t ReadInt32();
  int64_t ReadInt64();
  uint16_t ReadUInt16();
  uint32_t ReadUInt32();
  uint64_t ReadUInt64();
  float ReadFloat();
  std::string ReadString();
  std::u16string ReadWString();
  // More than `maxCount` values throw RkArchiveSequenceTooLong.
  std::vector<int32_t> ReadInt32Sequence(uint64_t maxCount = UINT64_MAX);
  std::vector<std::string> ReadStringSequence(uint64_t maxCount = UINT64_MAX);
  RkArchiveRect ReadRect();

  // Bytes not read yet.
  size_t Unread() const { return read_.size() - readPosition_; }

 private:
  RkIpcStreamMessage() = default;

  // Runs `save` on a fresh output archive at the end of the payload.
  template <class Save>
  void Append(Save save);
  // Runs `load` on a fresh input archive at the read position.
  template <class Load>
  auto Read(Load load);

  std::string read_;
  size_t readPosition_ = 0;
};
