/*
 * Builds and parses the fixed header of a pipe message, defines the default message that stands
 * for a missing reply, and hands out message ids. A receiver decodes the header first and then
 * fills the payload itself. Ids come from an atomic counter, so threads draw them without a lock.
 */
#include "media/multiprocess/RkIpcMessage.h"

#include <algorithm>

#include "support/LittleEndian.h"

namespace {

constexpr const char* kErrorMessageText = "Error Message";

}  // namespace

RkIpcMessage::RkIpcMessage()
    : kind(RK_IPC_MESSAGE_NONE), id(-1), category(-1), command(-1), length(0), payload(kErrorMessageText) {}

bool RkIpcMessage::IsErrorMessage() const {
  return kind == RK_IPC_MESSAGE_NONE && id == -1 && category == -1 && command == -1 && length == 0 &&
         payload == kErrorMessageText;
}

std::array<unsigned char, kRkIpcHeaderSize> RkIpcMessage::EncodeHeader() const {
  std::array<unsigned char, kRkIpcHeaderSize> header{};
  header[0] = kind;
  support::storeLe64(&header[8], static_cast<uint64_t>(id));
  support::storeLe32(&header[16], static_cast<uint32_t>(category));
  support::storeLe32(&header[20], static_cast<uint32_t>(command));
  // The smaller size wins: length 10 with a 4-byte payload announces 4.
  support::storeLe32(&header[24], static_cast<uint32_t>(std::min<size_t>(length, payload.size())));
  return header;
}

RkIpcMessage RkIpcMessage::DecodeHeader(const unsigned char* header) {
  RkIpcMessage message;
  message.kind = header[0];
  message.id = static_cast<int64_t>(support::loadLe64(&header[8]));
  message.category = static_cast<int32_t>(support::loadLe32(&header[16]));
  message.command = static_cast<int32_t>(support::loadLe32(&header[20]));
  message.length = support::loadLe32(&header[24]);
  // The constructor put its marker text here; left in, it would mix with payload bytes added
  // later.
  message.payload.clear();
  return message;
}

int64_t nextIpcMessageId() {
  static std::atomic<int64_t> counter{0};
  return advanceIpcMessageId(counter);
}

int64_t advanceIpcMessageId(std::atomic<int64_t>& counter) {
  constexpr int64_t kModulus = INT64_MAX;  // 2^63 - 1
  int64_t previous = counter.load(std::memory_order_relaxed);
  int64_t next;
  do {
    // From a start of 0 the counter stays below the modulus, so the addition cannot overflow:
    // after 2^63 - 2 comes 0, and -1, the unset id, is not issued.
    next = (previous + 1) % kModulus;
  } while (!counter.compare_exchange_weak(previous, next, std::memory_order_relaxed));
  return next;
}
