// The reference routine of the recurrent kernels (Rnn, Gru, Lstm): a driver
// that checks every operand against the shapes its table gives and sets up
// the states, and a per-direction pass that projects the whole sequence
// through W once, then per time step projects the hidden states through R
// and runs the cell of the kind. Products go through BlasGemmCpu; all
// arithmetic is float in the written order.
//
// Operands: X [T, B, I]; W' [D, G*H, I]; R' [D, G*H, H]; P' (Lstm) [D, 3H];
// bias Rnn [D, H], Gru [D, 6H], Lstm [D, 4H]; lengths s32 [B]; initial h and
// c [D, B, H]; Y [T, D, B, H]; Y_h, Y_c [D, B, H]. Gate order: Gru z, r, h;
// Lstm i, o, f, c.
#pragma once

#include <cstdint>

#include "nn/framework/ops/RecurrentView.h"
#include "nn/framework/runtime/OperatorParams.h"
#include "nn/framework/runtime/StorageManager.h"
#include "nn/framework/runtime/Tensor.h"

namespace drav::uref {

struct RecurrentSettings {
  OperatorKind kind = OperatorKind::Rnn;
  // Forward and backward pass of each group: Rnn {h}; Gru {zr, h}; Lstm
  // {g (cell candidate), iof, h (output of the cell state)}.
  ActivationParams fw[3] = {};
  ActivationParams bw[3] = {};
  int32_t hiddenSize = 0;
  bool hasBias = false;
  bool hasPeephole = false;
  bool linearBeforeReset = false;
  bool inputForget = false;
  bool hasSequenceLens = false;
  bool hasInitialH = false;
  bool hasInitialC = false;
  bool clipEnabled = false;
  float clip = 3.4028235e38f;
  uint32_t direction = 0;

  static RecurrentSettings From(const RecurrentView& view);
  int32_t Gates() const;
  int32_t Directions() const { return direction == 2 ? 2 : 1; }
};

struct ImplRefCnnRecurrent {
  RecurrentSettings settings;
  CpuBufferTensor w;
  CpuBufferTensor r;
  CpuBufferTensor p;

  // W', R' (and P' with a peephole) as float32, shared when already float32.
  bool Compile(const RecurrentSettings& s, const CpuBufferTensor& wIn, const CpuBufferTensor& rIn,
               const CpuBufferTensor& pIn);
  // Every check comes before the first write; false on any of them, on a
  // sequence length above T, or when a scratch buffer is refused. Y_h and
  // Y_c may be unallocated (their states then live in scratch buffers).
  bool Execute(CpuBufferTensor& y, CpuBufferTensor& yh, CpuBufferTensor& yc, const CpuBufferTensor& x,
               const CpuBufferTensor& bias, const int32_t* lengths, const CpuBufferTensor& initialH,
               const CpuBufferTensor& initialC, DnnCpuTempStorageManager& temp) const;
};

}  // namespace drav::uref
