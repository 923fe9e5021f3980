// The pipe end a client opens for reading and writing (CreateFile with
// GENERIC_READ | GENERIC_WRITE on "\\.\pipe\NAME", no sharing, overlapped):
// one connection to the pipe's socket that carries both directions. It is
// opened only when the name is served at that moment (no waiting), and only
// when the serving process passes the peer check (by default: the same user
// as this process), so that a pipe of another user is never spoken to.
// Writes never raise SIGPIPE; a stop event ends a blocked read.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

#include "platform/pipe/PeerCredentials.h"
#include "platform/pipe/StopEvent.h"
#include "support/UniqueFd.h"

namespace platform::pipe {

class NamedPipeClient {
 public:
  // 0 and the client end, or the Windows error: kErrorFileNotFound when no
  // pipe of that name is served now, kErrorAccessDenied when the serving
  // process fails `check` (or cannot be told), and the codes of
  // pipeSocketPath (kErrorInvalidName for a name unusable as a pipe name).
  static int open(std::string_view name, std::unique_ptr<NamedPipeClient>& client, const PeerCheck& check = isSameUser);
  ~NamedPipeClient();
  NamedPipeClient(const NamedPipeClient&) = delete;
  NamedPipeClient& operator=(const NamedPipeClient&) = delete;

  // The process that serves the pipe, as the kernel recorded it.
  const PeerCredentials& peer() const { return peer_; }

  enum class Status { kOk, kStopped, kFailed };
  // Reads exactly `size` bytes. kFailed when the server closed (even in the
  // middle) or the read failed; kStopped when `stop` was set first.
  Status readExact(void* buffer, size_t size, const StopEvent& stop);

  // Writes `first` then `second` as one stream; safe to call from several
  // threads (each call's bytes stay together). False when the server is gone.
  bool write(const void* first, size_t firstSize, const void* second = nullptr, size_t secondSize = 0);

  // Ends both directions: the server sees the end, a blocked read returns.
  void shutdown();

 private:
  NamedPipeClient(support::UniqueFd fd, const PeerCredentials& peer);

  struct WriteLock;
  support::UniqueFd fd_;
  PeerCredentials peer_;
  std::unique_ptr<WriteLock> writeLock_;
};

}  // namespace platform::pipe
