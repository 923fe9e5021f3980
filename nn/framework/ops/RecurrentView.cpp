/*
 * Translates the three recurrent records into one RecurrentView, so that later code need not know
 * the flag layout of each kind. ViewOfRecurrent picks the translator by operator kind, and the two
 * Expected methods then derive operand counts from the named flags. The view holds pointers to the
 * record's activation members, so the record must outlive it.
 */
#include "nn/framework/ops/RecurrentView.h"

#include <cstring>

namespace drav {

namespace {

// The record stores the clip value as raw bits; copying them keeps the bit pattern, where a cast
// would convert the integer's value.
float clipOf(uint32_t bits) {
  float value = 0.0f;
  std::memcpy(&value, &bits, sizeof(value));
  return value;
}

}  // namespace

// A "from input" flag counts only together with its "has" flag. An Lstm with lengths and both
// initial states from inputs expects 1 + 1 + 1 + 1 = 4.
size_t RecurrentView::ExpectedInputs() const {
  return 1 + ((hasSequenceLens && sequenceLensFromInput) ? 1 : 0) + ((hasInitialH && initialHFromInput) ? 1 : 0) +
         ((kind == OperatorKind::Lstm && hasInitialC && initialCFromInput) ? 1 : 0);
}

// Mirrors ExpectedInputs: a present operand is counted in exactly one of the two. An Lstm with
// peephole, bias and an initial H held as a weight expects 2 + 1 + 1 + 1 = 5.
size_t RecurrentView::ExpectedWeights() const {
  const bool lstm = kind == OperatorKind::Lstm;
  return 2 + ((lstm && hasPeephole) ? 1 : 0) + (hasBias ? 1 : 0) +
         ((hasSequenceLens && !sequenceLensFromInput) ? 1 : 0) + ((hasInitialH && !initialHFromInput) ? 1 : 0) +
         ((lstm && hasInitialC && !initialCFromInput) ? 1 : 0);
}

RecurrentView ViewOfRnn(const RnnParams& p) {
  RecurrentView v;
  v.kind = OperatorKind::Rnn;
  v.name = "Rnn";
  v.gates = 1;
  v.activations = {&p.activationFw, &p.activationBw};
  v.hiddenSize = p.hiddenSize;
  v.direction = p.direction;
  // Flag positions differ by kind: bias is f[0] here, f[1] for Gru and f[2] for Lstm, because
  // those records put their own flags first.
  const uint8_t* f = p.rnnFlags;
  v.hasBias = f[0] != 0;
  v.hasSequenceLens = f[1] != 0;
  v.hasInitialH = f[2] != 0;
  v.sequenceLensFromInput = f[3] != 0;
  v.initialHFromInput = f[4] != 0;
  v.clipEnabled = f[5] != 0;
  v.clip = clipOf(p.rnnOption);
  return v;
}

RecurrentView ViewOfGru(const GruParams& p) {
  RecurrentView v;
  v.kind = OperatorKind::Gru;
  v.name = "Gru";
  v.gates = 3;
  v.activations = {&p.activationFwZR, &p.activationBwZR, &p.activationFwH, &p.activationBwH};
  v.hiddenSize = p.hiddenSize;
  v.direction = p.direction;
  const uint8_t* f = p.rnnFlags;
  v.linearBeforeReset = f[0] != 0;
  v.hasBias = f[1] != 0;
  v.hasSequenceLens = f[2] != 0;
  v.hasInitialH = f[3] != 0;
  v.sequenceLensFromInput = f[4] != 0;
  v.initialHFromInput = f[5] != 0;
  v.clipEnabled = f[6] != 0;
  // Filled in even when clipping is off, so readers must test clipEnabled first.
  v.clip = clipOf(p.rnnOption);
  return v;
}

RecurrentView ViewOfLstm(const LstmParams& p) {
  RecurrentView v;
  v.kind = OperatorKind::Lstm;
  v.name = "Lstm";
  v.gates = 4;
  // Forward and backward members alternate, which the cost rule in RecurrentRules.cpp depends on
  // when it indexes by 2g and 2g + 1.
  v.activations = {&p.activationFwG,   &p.activationBwG, &p.activationFwIOF,
                   &p.activationBwIOF, &p.activationFwH, &p.activationBwH};
  v.hiddenSize = p.hiddenSize;
  v.direction = p.direction;
  const uint8_t* f = p.rnnFlags;
  v.inputForget = f[0] != 0;
  v.hasPeephole = f[1] != 0;
  v.hasBias = f[2] != 0;
  v.hasSequenceLens = f[3] != 0;
  v.hasInitialH = f[4] != 0;
  v.hasInitialC = f[5] != 0;
  v.sequenceLensFromInput = f[6] != 0;
  v.initialHFromInput = f[7] != 0;
  v.initialCFromInput = f[8] != 0;
  v.clipEnabled = f[9] != 0;
  v.clip = clipOf(p.rnnOption);
  return v;
}

// The kind decides which member of params is read, so it must belong to the same operator. For
// another kind the view is left unchanged.
bool ViewOfRecurrent(RecurrentView& view, int32_t kind, const DnnOperatorParams& params) {
  switch (static_cast<OperatorKind>(kind)) {
    case OperatorKind::Rnn: view = ViewOfRnn(params.rnn); return true;
    case OperatorKind::Gru: view = ViewOfGru(params.gru); return true;
    case OperatorKind::Lstm: view = ViewOfLstm(params.lstm); return true;
    default: return false;
  }
}

const char* GetRnnDirectionKindName(uint32_t direction) {
  switch (direction) {
    case 0: return "Forward";
    case 1: return "Backward";
    case 2: return "Bidirectional";
    default: return "Invalid";
  }
}

}  // namespace drav
