// One view of the three recurrent records (Rnn, Gru, Lstm): their flags
// named, the clip value as a float, and the activation members in file
// order. The definitions and the CPU kernels read the records through it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "nn/framework/runtime/OperatorKind.h"
#include "nn/framework/runtime/OperatorParams.h"

namespace drav {

struct RecurrentView {
  OperatorKind kind = OperatorKind::Rnn;
  const char* name = "Rnn";
  int32_t gates = 1;  // G: Rnn 1, Gru 3 (z, r, h), Lstm 4 (i, o, f, c)
  // In file order, with the member names of the record.
  std::vector<const ActivationParams*> activations;
  uint32_t hiddenSize = 0;
  uint32_t direction = 0;
  bool linearBeforeReset = false;
  bool inputForget = false;
  bool hasPeephole = false;
  bool hasBias = false;
  bool hasSequenceLens = false;
  bool hasInitialH = false;
  bool hasInitialC = false;
  bool sequenceLensFromInput = false;
  bool initialHFromInput = false;
  bool initialCFromInput = false;
  bool clipEnabled = false;
  float clip = 0.0f;

  int32_t Directions() const { return direction == static_cast<uint32_t>(RnnDirectionKind::Bidirectional) ? 2 : 1; }
  // X plus the lengths and initial states that come from inputs.
  size_t ExpectedInputs() const;
  // W and R, then the peephole, bias, lengths and initial states the flags
  // name that are not inputs.
  size_t ExpectedWeights() const;
};

RecurrentView ViewOfRnn(const RnnParams& p);
RecurrentView ViewOfGru(const GruParams& p);
RecurrentView ViewOfLstm(const LstmParams& p);
// The view of a recurrent operator's record by its kind; false for others.
bool ViewOfRecurrent(RecurrentView& view, int32_t kind, const DnnOperatorParams& params);

// "Forward", "Backward", "Bidirectional"; "Invalid" above 2.
const char* GetRnnDirectionKindName(uint32_t direction);

}  // namespace drav
