// The framework's operator kinds, their names, and the kinds into which an
// activation can be fused.
#pragma once

#include <cstdint>

// Every kind as X(number, Name), in kind order: one list for the enum, the
// names, the visitors' per-kind operations and their dispatch.
#define DRAV_OPERATOR_KINDS(X) \
  X(0, Activation)             \
  X(1, ArgMaxMin)              \
  X(2, BatchNorm)              \
  X(3, Bias)                   \
  X(4, Binary)                 \
  X(5, Cast)                   \
  X(6, Concat)                 \
  X(7, Const)                  \
  X(8, ConstOfShape)           \
  X(9, Conv1D)                 \
  X(10, Conv1DTranspose)       \
  X(11, Conv2D)                \
  X(12, Conv2DTranspose)       \
  X(13, Conv3D)                \
  X(14, Conv3DTranspose)       \
  X(15, Crop)                  \
  X(16, CropAndResize)         \
  X(17, Dropout)               \
  X(18, ElementWise)           \
  X(19, Expand)                \
  X(20, FakeQuantize)          \
  X(21, Flatten)               \
  X(22, FullyConnected)        \
  X(23, Gather)                \
  X(24, GatherND)              \
  X(25, Gemm)                  \
  X(26, GlobalPooling)         \
  X(27, GroupNorm)             \
  X(28, Gru)                   \
  X(29, InstanceNorm)          \
  X(30, LayerNorm)             \
  X(31, LpNorm)                \
  X(32, Lrn)                   \
  X(33, Lstm)                  \
  X(34, MatMul)                \
  X(35, Normalize)             \
  X(36, Pad)                   \
  X(37, Permute)               \
  X(38, Pooling1D)             \
  X(39, Pooling2D)             \
  X(40, Pooling3D)             \
  X(41, Range)                 \
  X(42, Reduce)                \
  X(43, ReLayout)              \
  X(44, Reshape)               \
  X(45, Resize2D)              \
  X(46, Rnn)                   \
  X(47, Scale)                 \
  X(48, ScatterND)             \
  X(49, Shape)                 \
  X(50, ShuffleChannel)        \
  X(51, Split)                 \
  X(52, Slice)                 \
  X(53, Softmax)               \
  X(54, Squeeze)               \
  X(55, Tile)                  \
  X(56, Unary)                 \
  X(57, Unsqueeze)             \
  X(58, Where)                 \
  X(59, Custom)                \
  X(60, DepthToSpace)          \
  X(61, SpaceToDepth)

namespace drav {

// Held as a signed 32-bit value in an operator; -1 in a fresh one.
enum class OperatorKind : int32_t {
#define DRAV_OPERATOR_KIND_ENUM(number, name) name = number,
  DRAV_OPERATOR_KINDS(DRAV_OPERATOR_KIND_ENUM)
#undef DRAV_OPERATOR_KIND_ENUM
};
inline constexpr int32_t OperatorKindCount = 62;
inline constexpr int32_t NoOperatorKind = -1;

// Whether a stored kind is one of the 62 (compared unsigned, so -1 is not).
constexpr bool IsOperatorKindValid(int32_t kind) { return static_cast<uint32_t>(kind) < OperatorKindCount; }

// "Conv2D", ...; "Invalid" outside 0..61.
const char* GetOperatorKindName(int32_t kind);

// The 14 kinds whose parameter record begins with a fused activation:
// Conv1D to Conv3DTranspose, Crop, ElementWise, FullyConnected,
// GlobalPooling, MatMul and Pooling1D to Pooling3D. False outside 0..61.
bool IsFusableKind(int32_t kind);

}  // namespace drav
