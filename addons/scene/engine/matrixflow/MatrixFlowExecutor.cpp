/*
 * Runs a command stream: the loop reads a code, checks that its operand bytes are present and
 * hands it to runCommand, which resolves memory references to pointers and computes on them. A
 * command that names another buffer re-enters run one nesting level deeper. The first result other
 * than kOk ends the run and passes up through the enclosing ones, while the writes of earlier
 * commands stay. Operands are consumed from the reader's moving position, so they must be read in
 * stream order.
 */
#include "addons/scene/engine/matrixflow/MatrixFlowExecutor.h"

#include <array>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "addons/scene/common/LogLines.h"
#include "addons/scene/common/Matrix4.h"
#include "addons/scene/engine/matrixflow/MatrixFlowCommandBufferManager.h"
#include "addons/scene/engine/matrixflow/MatrixFlowCommands.h"

namespace tarvo::engine {

namespace {

constexpr uint32_t kMaxElementFloats = 16;
using Element = std::array<float, kMaxElementFloats>;

void loadElement(const uint8_t* at, uint32_t floats, Element& element) {
  // Byte offsets are not checked for alignment, so floats are copied out bytewise instead of being
  // read through a float pointer.
  std::memcpy(element.data(), at, floats * sizeof(float));
}

void storeElement(uint8_t* at, uint32_t floats, const Element& element) {
  std::memcpy(at, element.data(), floats * sizeof(float));
}

// c = a·b for 3-by-3 column-major matrices, terms summed in k order.
void mat3Product(const Element& a, const Element& b, Element& c) {
  for (int column = 0; column < 3; ++column) {
    for (int row = 0; row < 3; ++row) {
      // With columns stored one after another, c[3], the top of the second column, is a[0] * b[3]
      // + a[3] * b[4] + a[6] * b[5]. c must not be a or b, which are still read after c's first
      // entries are written.
      c[3 * column + row] = a[row] * b[3 * column] + a[3 + row] * b[3 * column + 1] + a[6 + row] * b[3 * column + 2];
    }
  }
}

// Ends the stream's outermost open block however the run returns.
class OpenStream {
 public:
  explicit OpenStream(StreamReader& reader) : reader_(reader) { reader_.begin(); }
  ~OpenStream() { reader_.endBlock(); }
  OpenStream(const OpenStream&) = delete;
  OpenStream& operator=(const OpenStream&) = delete;

 private:
  StreamReader& reader_;
};

}  // namespace

MatrixFlowResult MatrixFlowExecutor::run(Handler handler, uint32_t nesting) {
  MatrixFlowCommandBuffer* buffer = buffers_->find(handler);
  if (buffer == nullptr) {
    logCommandBufferInvalid(handler);
    return MatrixFlowResult::kBufferInvalid;
  }
  StreamReader& reader = buffer->reader();
  const OpenStream stream(reader);
  for (;;) {
    // Having no byte left is the normal end. This must come before the code word check, which
    // would report the same state as an overflow.
    if (reader.check(1, 1, 0) < 0) return MatrixFlowResult::kOk;
    // A stream whose length leaves 1 to 3 bytes after the last command has
    // no room for another code word.
    if (reader.check(sizeof(int32_t), sizeof(int32_t), 0) < 0) {
      logCommandBufferOverflow();
      return MatrixFlowResult::kBufferOverflow;
    }
    const int32_t code = reader.readI32();
    const uint32_t operands = matrixflow::operandBytes(code);
    if (operands == 0) {
      logCommandTypeInvalid(static_cast<uint32_t>(code));
      return MatrixFlowResult::kTypeInvalid;
    }
    // This one check covers every operand read in runCommand and resolve, so operandBytes must
    // match what they consume: the word copy reads 4 + 8 + 8 = 20 bytes.
    if (reader.check(operands, sizeof(uint32_t), 0) < 0) {
      logCommandBufferOverflow();
      return MatrixFlowResult::kBufferOverflow;
    }
    const MatrixFlowResult result = runCommand(code, reader, nesting);
    if (result != MatrixFlowResult::kOk) return result;
  }
}

uint8_t* MatrixFlowExecutor::resolve(StreamReader& reader, uint64_t width) {
  const uint32_t memoryId = reader.readU32();
  const MemoryBlock block = buffers_->owner().findMemory(memoryId);
  const uint32_t offset = reader.readU32();
  // The sum is taken in 64 bits because in 32 bits offset 0xFFFFFFFC plus width 16 would wrap to
  // 12 and could pass. An element that ends exactly at the block's end is accepted.
  if (block.data == nullptr || uint64_t{offset} + width > block.size) {
    logMemoryRangeMismatch();
    return nullptr;
  }
  return static_cast<uint8_t*>(block.data) + offset;
}

MatrixFlowResult MatrixFlowExecutor::runCommand(int32_t code, StreamReader& reader, uint32_t nesting) {
  if (code == matrixflow::kRunBuffer) {
    const Handler nested = reader.readU32();
    // A buffer that runs itself, directly or through others, stops here instead of recursing
    // without end.
    if (nesting == kMaxNestedRuns) {
      logCommandBufferInvalid(nested);
      return MatrixFlowResult::kBufferInvalid;
    }
    // A nested run of this same buffer moves this reader, but it can only
    // end in the nesting limit, so this run never goes on after it.
    return run(nested, nesting + 1);
  }
  if (code == matrixflow::kWordCopy) {
    const uint32_t count = reader.readU32();
    // In 32 bits a count of 0x40000000 would give width 0 and pass the range checks.
    const uint64_t width = uint64_t{count} * sizeof(uint32_t);
    uint8_t* dst = resolve(reader, width);
    if (dst == nullptr) return MatrixFlowResult::kMemoryMismatch;
    const uint8_t* src = resolve(reader, width);
    if (src == nullptr) return MatrixFlowResult::kMemoryMismatch;
    // Both ranges may overlap in one block, hence memmove. A count of 0 copies nothing, but its
    // references must still resolve.
    if (width != 0) std::memmove(dst, src, width);
    return MatrixFlowResult::kOk;
  }

  const uint32_t floats = matrixflow::elementFloats(code);
  const uint32_t width = floats * sizeof(float);
  if (code % 1000 == 0) {
    uint8_t* dst = resolve(reader, width);
    if (dst == nullptr) return MatrixFlowResult::kMemoryMismatch;
    const uint8_t* src = resolve(reader, width);
    if (src == nullptr) return MatrixFlowResult::kMemoryMismatch;
    std::memmove(dst, src, width);
    return MatrixFlowResult::kOk;
  }
  // Arithmetic works on local copies and stores last, so the destination may overlap a source, as
  // in a matrix multiplied in place.
  Element a{};
  Element out{};
  if (code == matrixflow::kMat4Inverse) {
    const uint8_t* src = resolve(reader, width);
    if (src == nullptr) return MatrixFlowResult::kMemoryMismatch;
    uint8_t* dst = resolve(reader, width);
    if (dst == nullptr) return MatrixFlowResult::kMemoryMismatch;
    loadElement(src, floats, a);
    matrix4::inverse(a.data(), out.data());
    storeElement(dst, floats, out);
    return MatrixFlowResult::kOk;
  }

  const uint8_t* srcA = resolve(reader, width);
  if (srcA == nullptr) return MatrixFlowResult::kMemoryMismatch;
  const uint8_t* srcB = resolve(reader, width);
  if (srcB == nullptr) return MatrixFlowResult::kMemoryMismatch;
  uint8_t* dst = resolve(reader, width);
  if (dst == nullptr) return MatrixFlowResult::kMemoryMismatch;
  Element b{};
  loadElement(srcA, floats, a);
  loadElement(srcB, floats, b);
  switch (code) {
    case matrixflow::kScalarDivide:
      // Only a divisor too small in magnitude is refused: a negative one
      // divides like any other, and not-a-number divides too.
      if (std::fabs(b[0]) < FLT_MIN) return MatrixFlowResult::kDivisorTooSmall;
      out[0] = a[0] / b[0];
      break;
    case matrixflow::kMat3Product: mat3Product(a, b, out); break;
    case matrixflow::kMat4Product: matrix4::product(a.data(), b.data(), out.data()); break;
    default:
      // The remaining codes work float by float: 5001 adds nine pairs. Matrix products were taken
      // above, so remainder 3 here means a componentwise product. Vector divisions have no divisor
      // check, so 1 / 0 stores infinity.
      for (uint32_t i = 0; i < floats; ++i) {
        switch (code % 1000) {
          case 1: out[i] = a[i] + b[i]; break;
          case 2: out[i] = a[i] - b[i]; break;
          case 3: out[i] = a[i] * b[i]; break;
          default: out[i] = a[i] / b[i]; break;
        }
      }
      break;
  }
  storeElement(dst, floats, out);
  return MatrixFlowResult::kOk;
}

}  // namespace tarvo::engine
