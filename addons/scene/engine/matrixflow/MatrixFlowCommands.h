// The MatrixFlow command stream that JavaScript writes into a command
// buffer's block and the executor runs:
//   0  u32 stream length L: command bytes that follow
//   4  L bytes of commands, each a signed 32-bit code and its operand words
// Every field is a little-endian 32-bit word. A memory reference is two
// words, a memory id and a byte offset into that block; the element it
// names is the floats of its kind from there. Copies take the destination
// first; arithmetic takes its sources first and the destination last;
// the inverse takes its source first; 9000 takes its word count first.
// Matrices are column-major and a product a·b keeps its first operand on
// the left.
#pragma once

#include <cstdint>

namespace tarvo::engine::matrixflow {

enum CommandCode : int32_t {
  kRunBuffer = 1,  // handler of another command buffer
  kScalarCopy = 1000,
  kScalarAdd = 1001,
  kScalarSubtract = 1002,
  kScalarMultiply = 1003,
  kScalarDivide = 1004,  // refuses a divisor of magnitude below the smallest normal float
  kVec2Copy = 2000,
  kVec2Add = 2001,
  kVec2Subtract = 2002,
  kVec2Multiply = 2003,
  kVec2Divide = 2004,
  kVec3Copy = 3000,
  kVec3Add = 3001,
  kVec3Subtract = 3002,
  kVec3Multiply = 3003,
  kVec3Divide = 3004,
  kVec4Copy = 4000,
  kVec4Add = 4001,
  kVec4Subtract = 4002,
  kVec4Multiply = 4003,
  kVec4Divide = 4004,
  kMat3Copy = 5000,
  kMat3Add = 5001,
  kMat3Subtract = 5002,
  kMat3Product = 5003,
  kMat4Copy = 6000,
  kMat4Add = 6001,
  kMat4Subtract = 6002,
  kMat4Product = 6003,
  kMat4Inverse = 6004,
  kWordCopy = 9000,  // count, dst, src
};

// The operand bytes that must follow a command's code: 4, 16, 20 or 24;
// 0 for a code that names no command.
uint32_t operandBytes(int32_t code);

// The floats of a command's element kind: 1, 2, 3, 4, 9 or 16 (0 for codes
// 1 and 9000 and for unknown codes).
uint32_t elementFloats(int32_t code);

}  // namespace tarvo::engine::matrixflow
