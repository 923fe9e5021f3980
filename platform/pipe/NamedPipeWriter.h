// The pipe end a peer opens for writing (CreateFile with GENERIC_WRITE on
// "\\.\pipe\NAME"): a connection to the pipe's socket. Writes block until the
// bytes are handed to the system; they never raise SIGPIPE.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

#include "platform/pipe/PeerCredentials.h"
#include "support/UniqueFd.h"

namespace platform::pipe {

class NamedPipeWriter {
 public:
  // 0 and the writer, or the Windows error: kErrorFileNotFound when no pipe of
  // that name exists or nobody serves it, kErrorAccessDenied when it cannot be
  // reached, and the codes of pipeSocketPath.
  static int open(std::string_view name, std::unique_ptr<NamedPipeWriter>& writer);
  NamedPipeWriter(const NamedPipeWriter&) = delete;
  NamedPipeWriter& operator=(const NamedPipeWriter&) = delete;

  // The process that created the pipe, as the kernel recorded it.
  const PeerCredentials& peer() const { return peer_; }

  // Writes `first` and then `second` (which may be empty) as one stream. False
  // when the pipe's owner is gone or stopped reading for good.
  bool write(const void* first, size_t firstSize, const void* second = nullptr, size_t secondSize = 0);

 private:
  NamedPipeWriter(support::UniqueFd fd, const PeerCredentials& peer) : fd_(std::move(fd)), peer_(peer) {}

  support::UniqueFd fd_;
  PeerCredentials peer_;
};

}  // namespace platform::pipe
