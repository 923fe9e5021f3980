// Frame helpers shared by the client and the server of the local RPC transport.
// Internal to platform_rpc.
#pragma once

#include <sys/un.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/rpc/RpcTypes.h"
#include "support/LittleEndian.h"

namespace platform::rpc::wire {

inline constexpr std::string_view kEndpointKind = "ncalrpc";
// Request frame after its length word: UUID, major, minor, procnum, n.
inline constexpr uint32_t kRequestHeader = 16 + 2 + 2 + 4 + 4;
// Reply frame after its length word: status, flag, m.
inline constexpr uint32_t kReplyHeader = 4 + 1 + 4;

// Frame words are little-endian.
using support::loadLe16;
using support::loadLe32;
using support::storeLe16;
using support::storeLe32;

// Reads exactly n bytes. `deadlineMs` is a CLOCK_MONOTONIC time in ms, or -1 for
// none. False on end of stream, error or deadline.
bool readFull(int fd, void* buf, size_t n, int64_t deadlineMs);

// Bytes from malloc that grow without being zeroed first; what they hold can
// be handed to a caller that frees it with free(). Frames of a hundred
// kilobytes and more pass through these on every call.
class ByteBuffer {
 public:
  ByteBuffer() = default;
  ~ByteBuffer() { clear(); }
  ByteBuffer(const ByteBuffer&) = delete;
  ByteBuffer& operator=(const ByteBuffer&) = delete;

  // Room for at least n bytes, keeping what is held; false when out of memory.
  bool reserve(size_t n);
  unsigned char* data() { return data_; }
  size_t capacity() const { return capacity_; }
  // Gives up the bytes (free() them); the buffer is empty afterwards.
  unsigned char* release();
  void clear();

 private:
  unsigned char* data_ = nullptr;
  size_t capacity_ = 0;
};

// Reads exactly n bytes into `body`, which grows with what arrives (in steps
// that double, from 64 KiB): a header announcing a large body costs nothing
// until the bytes come. The last step leaves `spare` bytes of room behind
// them. Deadline and result as for readFull.
bool readGrowing(int fd, uint32_t n, int64_t deadlineMs, ByteBuffer& body, size_t spare = 0);

// Writes exactly n bytes (no SIGPIPE). False on error.
bool writeFull(int fd, const void* buf, size_t n);

// Writes two buffers as one stream (no SIGPIPE). False on error.
bool writeFull2(int fd, const void* a, size_t na, const void* b, size_t nb);

// Builds a reply frame: status, and for status 0 the optional string of
// `textLength` bytes.
std::string replyFrame(Status status, const char* text = nullptr, size_t textLength = 0);

// The head of that frame alone (length, status, flag, m), for a caller that
// writes the text behind it from where it lies.
void replyHead(Status status, bool hasText, size_t textLength, unsigned char head[4 + kReplyHeader]);

int64_t monotonicMs();

// The address of the Unix socket at `path`, a path endpointSocketPath gave (so
// it fits, with its terminating NUL).
sockaddr_un socketAddress(const std::string& path);

// The socket path of endpoint `name` in the runtime folder. A name that cannot
// stand in a file name, or a path longer than a socket allows, gives
// kInvalidEndpointFormat; an unusable runtime folder gives `folderUnusable`
// (the client and the server report that case differently).
Status endpointSocketPath(const std::string& name, Status folderUnusable, std::string& path);

}  // namespace platform::rpc::wire
