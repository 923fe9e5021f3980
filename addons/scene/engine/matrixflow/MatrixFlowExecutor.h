// Runs a command buffer's stream, one command after the other, until the
// stream is used up or a command fails. A failing command ends the run with
// its result and log line; what ran before it stays. Command 1 runs another
// buffer's stream (or this one's) in the middle of this one; at most 32
// such runs nest, and the command that would open one more fails with
// kBufferInvalid, so a buffer that runs itself, directly or through others,
// ends. A run allocates nothing: operands are resolved by memory id when
// their command runs, and sources are read whole before the destination is
// written, so a destination may be one of the sources.
#pragma once

#include <cstdint>

#include "addons/scene/common/StreamReader.h"
#include "addons/scene/engine/Handler.h"
#include "addons/scene/engine/matrixflow/MatrixFlowResult.h"

namespace tarvo::engine {

class MatrixFlowCommandBufferManager;

class MatrixFlowExecutor {
 public:
  // The deepest nesting of runs through command 1 below the first run.
  static constexpr uint32_t kMaxNestedRuns = 32;

  explicit MatrixFlowExecutor(MatrixFlowCommandBufferManager& buffers) : buffers_(&buffers) {}

  MatrixFlowResult run(Handler handler) { return run(handler, 0); }

 private:
  MatrixFlowResult run(Handler handler, uint32_t nesting);
  MatrixFlowResult runCommand(int32_t code, StreamReader& reader, uint32_t nesting);
  // Reads a memory reference (id, offset) and resolves it to `width` bytes
  // inside a live block; null, with the mismatch line, when it names no
  // block or passes the block's end.
  uint8_t* resolve(StreamReader& reader, uint64_t width);

  MatrixFlowCommandBufferManager* buffers_;
};

}  // namespace tarvo::engine
