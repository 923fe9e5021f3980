// The two kinds of operand of a model: read-write operands (activations,
// graph inputs and outputs) and read-only operands (weights and constants
// with their data), and the conversions of read-only operands to and from
// tensors, their weight quantization included.
#pragma once

#include <cstdint>
#include <set>
#include <string>

#include "nn/framework/runtime/Memory.h"
#include "nn/framework/runtime/PhyscLayout.h"
#include "nn/framework/runtime/Tensor.h"
#include "nn/framework/runtime/TensorParams.h"

namespace drav {

struct DnnRWOperand {
  std::string name;
  DnnTensorParams tensorParams;
  // Where the operand is stored; all 0 until layouts are deduced.
  DnnPhyscLayout physcLayout;
  // B of the blocked layouts (NCWcB, NCHWcB, NCScB, NSCcB); 0 when unset.
  int32_t channelBlockSize = 0;
  int32_t producer = -1;  // the writing operator; -1 for none (a graph input)
  std::set<int32_t> consumers;

  // channelBlockSize = bytes / element size: false for negative bytes, a
  // data kind above 12, an element size of 0 or one that does not divide.
  bool SetChannelBlockBytes(int32_t bytes);
};

struct DnnROOperand {
  std::string name;
  DnnTensorParams tensorParams;
  // The elements in dense order of the logical shape; copies share the block.
  MemBlob data;
  std::set<int32_t> consumers;

  // Takes an allocated tensor's data kind, shape (rank 1..8) and storage view.
  bool AssignFromTensor(const CpuBufferTensor& tensor);
  // Makes `tensor` a view of the data: data kind, shape, dense strides and
  // the shared storage. Fails without data, for a quantized operand unless
  // `raw`, for a rank above 8, a negative dim, strides past 32 bits, or data
  // shorter than the shape's elements. A dim of 0 gives an empty view.
  bool GetTensorView(CpuBufferTensor& tensor, bool raw) const;

  // The weight quantization of an fp32 operand with quantization
  // parameters (per tensor for one scale, else along the axis):
  // q = clamp(zeroPoint + round-to-nearest-even(x * (1 / scale)), qmin, qmax).
  //
  // Snaps each element to (q - zeroPoint) * scale in place and drops the
  // quantization parameters. A block shared with another operand (a model
  // copy) is copied first, so that copy keeps its values. On a scale too
  // small to invert the elements already written stay.
  bool ApplyFakeQuantization();
  // Replaces the data by the q as s8 (a new block, 64-byte aligned) and the
  // data kind by s8, keeping the quantization parameters; unchanged on failure.
  bool QuantizeToS8();
};

}  // namespace drav
