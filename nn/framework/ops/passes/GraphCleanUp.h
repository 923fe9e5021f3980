// The clean-up passes: Dropouts that are the identity at inference go, and
// so do read-only operands no operator reads.
#pragma once

namespace drav {

struct DnnModel;

// A Dropout scaled at training time with one input and one output, whose
// output is not a model output: its consumers read its input instead.
bool RemoveTrivialOperators(DnnModel& model);
// Drops unreferenced read-only operands and renumbers every weight index;
// false for a weight index outside the list.
bool RemoveOrphanROOperands(DnnModel& model);

}  // namespace drav
