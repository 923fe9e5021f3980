// Folds inference BatchNorms into their neighbours' weights: a following
// Scale into the BatchNorm, a BatchNorm into the convolution or
// FullyConnected before it. Shared weights are copied, never changed for
// their other readers; an operator without bias gets a zero one first.
#pragma once

namespace drav {

struct DnnModel;

bool MergeScale2BN(DnnModel& model);
bool MergeBN2Conv(DnnModel& model);
bool MergeBN2FullCon(DnnModel& model);

}  // namespace drav
