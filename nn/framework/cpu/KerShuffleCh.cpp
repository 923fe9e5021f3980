/*
 * Interleaves channel groups by copying whole planes when channels come first, or single elements
 * when they come last. Compile keeps the group count and Execute hands it to
 * ImplRefShuffleChannel, with the layout fixed by the template argument. Every check there comes
 * before the first copy. Input and output need separate memory, since a copy may land on a channel
 * that is still to be read.
 */
#include "nn/framework/cpu/KerShuffleCh.h"

#include <cstring>

#include "nn/framework/cpu/IndexCopy.h"
#include "nn/framework/runtime/Check.h"
#include "nn/framework/runtime/Workspace.h"

namespace drav::cpu {

bool ImplRefShuffleChannel(int32_t groups, CpuBufferTensor& out, const CpuBufferTensor& in, bool channelsLast) {
  if (!in.IsAllocated() || !out.IsAllocated()) return false;
  const int32_t rank = in.mShape.Dim();
  if (rank < 3 || !(out.mShape == in.mShape)) return false;
  if (in.mDataKind != out.mDataKind) return false;
  const uint32_t size = StoredElementSize(in.mDataKind);
  if (size == 0 || !in.IsFullyPacked() || !out.IsFullyPacked()) return false;
  const int64_t channels = in.mShape[channelsLast ? rank - 1 : 1];
  // Testing groups < 1 first keeps the remainder from dividing by zero.
  if (groups < 1 || channels % groups != 0) return false;
  if (channelsLast && size != 1 && size != 2 && size != 4) return false;
  const int64_t g = groups;
  const int64_t kPer = channels / g;
  const int64_t batches = in.mShape[0];
  // Positions per batch: [2, 4, 5, 6] has 5 * 6 = 30 with channels first, and 4 * 5 * 6 / 6 = 20
  // with channels last.
  const int64_t positions = channelsLast ? CountFrom(in.mShape, 1) / channels : CountFrom(in.mShape, 2);
  const uint8_t* src = in.Data();
  uint8_t* dst = out.Data();
  if (!channelsLast) {
    const size_t plane = static_cast<size_t>(positions) * size;
    for (int64_t n = 0; n < batches; ++n) {
      const size_t batch = static_cast<size_t>(n * channels) * plane;
      for (int64_t j = 0; j < g; ++j)
        for (int64_t k = 0; k < kPer; ++k) {
          // With 6 channels in 2 groups, g is 2 and kPer is 3, so the output takes input channels
          // 0, 3, 1, 4, 2, 5.
          std::memcpy(dst + batch + static_cast<size_t>(k * g + j) * plane,
                      src + batch + static_cast<size_t>(j * kPer + k) * plane, plane);
        }
    }
    return true;
  }
  // With channels last, each position holds its channels side by side, so batches and positions
  // merge into one loop.
  for (int64_t p = 0; p < batches * positions; ++p) {
    const size_t base = static_cast<size_t>(p * channels) * size;
    for (int64_t j = 0; j < g; ++j)
      for (int64_t k = 0; k < kPer; ++k) {
        std::memcpy(dst + base + static_cast<size_t>(k * g + j) * size,
                    src + base + static_cast<size_t>(j * kPer + k) * size, size);
      }
  }
  return true;
}

template <bool ChannelsLast>
bool KerShuffleChT<ChannelsLast>::Compile(const DnnModelOperandView&, const DnnCompileOptions&) {
  DRAV_CHECK(mpOperator);
  DRAV_KERNEL_EXPECT_OPERANDS(mpOperator->inputs.size() == 1 && mpOperator->outputs.size() == 1);
  // Stored unchecked; ImplRefShuffleChannel refuses an unusable count on each run.
  mGroups = static_cast<int32_t>(mpOperator->params.shuffleChannel.groups);
  return true;
}

template <bool ChannelsLast>
bool KerShuffleChT<ChannelsLast>::Execute(DnnWorkspace& workspace) {
  const CpuBufferTensor& in = workspace.GetRWTensor(mpOperator->inputs[0]);
  CpuBufferTensor& out = workspace.GetRWTensor(mpOperator->outputs[0]);
  return ImplRefShuffleChannel(mGroups, out, in, ChannelsLast);
}

template class KerShuffleChT<false>;
template class KerShuffleChT<true>;

}  // namespace drav::cpu
