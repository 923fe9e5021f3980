// What a run of a MatrixFlow command stream answers; JavaScript receives it
// as an integer. Every code but kOk has stopped the run at the failing
// command, and the commands before it keep their effects.
#pragma once

#include <cstdint>

namespace tarvo::engine {

enum class MatrixFlowResult : int32_t {
  kOk = 0,               // every command ran
  kBufferInvalid = 1,    // no command buffer under the handler, or runs nested too deep
  kBufferOverflow = 2,   // a command's code or operands pass the end of the stream
  kTypeInvalid = 3,      // a code that names no command
  kMemoryMismatch = 4,   // a memory reference names no block or passes its end
  kDivisorTooSmall = 5,  // a scalar divisor of magnitude below the smallest normal float
};

}  // namespace tarvo::engine
