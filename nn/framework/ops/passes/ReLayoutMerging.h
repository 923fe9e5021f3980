// Removes the redundant ReLayouts and Permutes that insertion and the models
// leave: duplicates of one conversion of one tensor, pairs that undo each
// other, chains that can be one conversion, and conversions around an
// operator that the device can as well run in the other layout. Repeats
// until nothing changes (every change drops at least one operator).
#pragma once

namespace drav {

struct DnnModel;
class DnnDevice;
class IFnIsSupportOperator;

bool MergeReLayout(DnnModel& model, const DnnDevice& device);

// The three steps, each a rewrite of its own; `changed` is set when it
// rewrote anything.
bool RemoveDuplicateReLayouts(DnnModel& model, bool& changed);
bool FoldReLayoutChains(DnnModel& model, bool& changed);
bool AbsorbReLayouts(DnnModel& model, bool& changed, const IFnIsSupportOperator& device);

}  // namespace drav
