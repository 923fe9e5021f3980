/*
 * Gathers the tensors a recurrent layer needs and hands them to the shared implementation. Compile
 * decodes the parameters into mView and fetches the weights; Execute reads the same view to decide
 * which optional tensors come from the operator's inputs instead. Both walk their optional tensors
 * with a running index, so the order of those steps is the order of the table they read.
 */
#include "nn/framework/cpu/KerRecurrent.h"

#include "nn/framework/runtime/Check.h"
#include "nn/framework/runtime/Workspace.h"

namespace drav::cpu {

template <class T, OperatorKind Kind>
bool KerRecurrentT<T, Kind>::Compile(const DnnModelOperandView&, const DnnCompileOptions&) {
  DRAV_CHECK(mpOperator != nullptr);
  DRAV_KERNEL_EXPECT_OPERANDS(mpOperator->inputs.size() >= 1 && mpOperator->outputs.size() >= 1);
  DRAV_CHECK(ViewOfRecurrent(mView, static_cast<int32_t>(Kind), mpOperator->params));
  const RecurrentView& v = mView;
  // A kernel compiled again may lack an optional weight it had before. Releasing all of them first
  // keeps Execute from picking up the earlier one, since it tests lengths only by whether they are
  // allocated.
  for (CpuBufferTensor* t : {&mW, &mR, &mP, &mBias, &mLengths, &mInitialH, &mInitialC}) t->Release();
  if (!GetWeight(mW, 0, StorageDataKind::Fp32) || !GetWeight(mR, 1, StorageDataKind::Fp32)) return false;
  // W and R hold slots 0 and 1, and each optional weight in use takes the next slot. With a bias
  // and an initial h from weights but no peephole or lengths, the bias is slot 2 and the initial h
  // slot 3. The increment sits last in each condition, so an absent weight uses up no slot.
  int32_t next = 2;
  if (Kind == OperatorKind::Lstm && v.hasPeephole && !GetWeight(mP, next++, StorageDataKind::Fp32)) return false;
  if (v.hasBias && !GetWeight(mBias, next++, StorageDataKind::Fp32)) return false;
  if (v.hasSequenceLens && !v.sequenceLensFromInput && !GetWeight(mLengths, next++, StorageDataKind::S32)) return false;
  if (v.hasInitialH && !v.initialHFromInput && !GetWeight(mInitialH, next++, StorageDataKind::Fp32)) return false;
  if (Kind == OperatorKind::Lstm && v.hasInitialC && !v.initialCFromInput &&
      !GetWeight(mInitialC, next++, StorageDataKind::Fp32)) {
    return false;
  }
  return mImpl.Compile(uref::RecurrentSettings::From(v), mW, mR, mP);
}

template <class T, OperatorKind Kind>
bool KerRecurrentT<T, Kind>::Execute(DnnWorkspace& workspace) {
  DRAV_CHECK(mpOperator != nullptr);
  const RecurrentView& v = mView;
  const std::vector<int32_t>& inputs = mpOperator->inputs;
  const std::vector<int32_t>& outputs = mpOperator->outputs;
  size_t next = 1;
  // Gives the next unread input when taken is set, otherwise the weight tensor. Each taken input
  // advances next, so the three calls below must stay in the order lengths, initial h, initial c.
  auto fromInputs = [&](bool taken, const CpuBufferTensor& weight) -> const CpuBufferTensor& {
    if (!taken) return weight;
    DRAV_CHECK(next < inputs.size());
    return workspace.GetRWTensor(inputs[next++]);
  };
  const CpuBufferTensor& x = workspace.GetRWTensor(inputs[0]);
  const CpuBufferTensor& lengths = fromInputs(v.hasSequenceLens && v.sequenceLensFromInput, mLengths);
  const CpuBufferTensor& initialH = fromInputs(v.hasInitialH && v.initialHFromInput, mInitialH);
  const CpuBufferTensor& initialC =
      fromInputs(Kind == OperatorKind::Lstm && v.hasInitialC && v.initialCFromInput, mInitialC);
  CpuBufferTensor& y = workspace.GetRWTensor(outputs[0]);
  // These empty tensors fill the reference parameters for last-state outputs the operator does not
  // have.
  CpuBufferTensor noH;
  CpuBufferTensor noC;
  CpuBufferTensor& yh = outputs.size() >= 2 ? workspace.GetRWTensor(outputs[1]) : noH;
  CpuBufferTensor& yc = Kind == OperatorKind::Lstm && outputs.size() >= 3 ? workspace.GetRWTensor(outputs[2]) : noC;
  const int32_t* lengthData = nullptr;
  if (lengths.IsAllocated()) {
    // Lengths of another kind or count would be read past their end.
    if (lengths.mDataKind != StorageDataKind::S32 || x.mShape.Dim() != 3 || lengths.mShape.Count() != x.mShape[1] ||
        !lengths.IsFullyPacked()) {
      return false;
    }
    lengthData = reinterpret_cast<const int32_t*>(lengths.Data());
  }
  return mImpl.Execute(y, yh, yc, x, mBias, lengthData, initialH, initialC, workspace.CpuTempStorage());
}

template class KerRecurrentT<float, OperatorKind::Rnn>;
template class KerRecurrentT<float, OperatorKind::Gru>;
template class KerRecurrentT<float, OperatorKind::Lstm>;

}  // namespace drav::cpu
