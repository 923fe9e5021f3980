// One message of a multi-process pipe conversation: a 32-byte header and a
// payload of zero or more portable binary archives. A plain record, copied by
// value.
//
// Wire header, little-endian: kind (1 byte), 7 reserved bytes, id (i64),
// category (i32), command (i32), payload length (u32), 4 reserved bytes.
// Reserved bytes are written as zero and ignored on reading. The payload's
// bytes follow the header.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

enum RkIpcMessageKind : uint8_t {
  RK_IPC_MESSAGE_NONE = 0,
  RK_IPC_MESSAGE_REPLY = 1,
  RK_IPC_MESSAGE_REQUEST = 2,
};

enum RkIpcCategory : int32_t {
  RK_IPC_CATEGORY_CONNECT = 0,          // the connect message (command 0)
  RK_IPC_CATEGORY_MANAGER_COMMAND = 1,  // process manager and process service
  RK_IPC_CATEGORY_PLAYER_CALL = 2,      // player proxy to player stub
  RK_IPC_CATEGORY_PLAYER_CALLBACK = 3,  // player stub to player proxy
  RK_IPC_CATEGORY_PRESENTER_CALL = 4,   // presenter proxy to presenter stub
};

inline constexpr size_t kRkIpcHeaderSize = 32;
// A payload longer than this is never sent nor read (no value of the
// protocol comes near it; pixels cross in shared memory): a peer announcing
// one is broken or hostile.
inline constexpr uint32_t kRkIpcMaxPayload = 16u * 1024 * 1024;

struct RkIpcMessage {
  // The default message: it stands for "no reply came".
  RkIpcMessage();

  // True exactly when every field equals the default message's.
  bool IsErrorMessage() const;

  // The wire header of this message. The length field announces the bytes
  // that will follow: the payload, cut to `length` if it is longer.
  std::array<unsigned char, kRkIpcHeaderSize> EncodeHeader() const;
  // The fields of a wire header; the payload is left empty.
  static RkIpcMessage DecodeHeader(const unsigned char* header);

  uint8_t kind;
  int64_t id;
  int32_t category;
  int32_t command;
  uint32_t length;
  std::string payload;
};

// The next message id of this process: 1, 2, ... (modulo 2^63 - 1). Ids need
// to be unique only among the calls waiting on one channel.
int64_t nextIpcMessageId();
// Advances another id counter (starting at 0) the same way; the new id.
int64_t advanceIpcMessageId(std::atomic<int64_t>& counter);
