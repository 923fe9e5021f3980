// Small routines over operators that the operator definitions, graph passes
// and model analysis share: the layout lists, activation fusion and axis sets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <set>
#include <vector>

#include "nn/framework/runtime/OperatorParams.h"
#include "nn/framework/runtime/PhyscLayout.h"

namespace drav {

struct DnnOperator;

// The layout that applies to entry i: {NoLayout, 0, 0} for an empty list,
// the one entry of a one-entry list for every i, else entry i (an i past
// the list is a failed check).
DnnPhyscLayout SelectPhyscLayout(const std::vector<DnnPhyscLayout>& layouts, size_t i);
// Every entry gets the layout kind; an empty list becomes {kind, 0, 0}.
void SetLayoutKinds(TensorLayoutKind kind, std::vector<DnnPhyscLayout>& layouts);
// Entries without a device get it; an empty list becomes {0, device, 0};
// a device of 0 changes nothing.
void SetUnsetDeviceKinds(DeviceKind deviceKind, std::vector<DnnPhyscLayout>& layouts);
// `kind` where it differs from `current`, made the layout of kind's family
// for the rank of current's canonical kind; false, with the ERROR line "No
// layout defined for dimension: <rank>", when the family has none.
bool AdaptLayoutKindToRank(TensorLayoutKind& kind, TensorLayoutKind current);
// Every entry with a layout gets `kind`, first adapted to the entry (and
// kept so for the entries after it) when `adaptToRank` is set and kind is
// not NoLayout; false when an adaptation fails.
bool ReplaceLayoutKinds(TensorLayoutKind kind, std::vector<DnnPhyscLayout>& layouts, bool adaptToRank);
// The operator's input and output layouts moved from `referenceKind` to
// `newKind` (ConvertPhyscLayoutKinds on its two lists).
bool ConvertPhyscLayoutKinds(DnnOperator& op, TensorLayoutKind newKind, TensorLayoutKind referenceKind);

// Whether the operator's record begins with a fused activation.
bool IsFusableKind(const DnnOperator& op);
// Copies the activation into a fusable kind's record; false for other kinds.
bool SetFusedActivation(DnnOperator& op, const ActivationParams& activation);

// The axes of an array for a rank: each in -rank..rank-1, a negative one
// plus rank, into the (emptied) set; false at the first out of range (the
// ones before it stay).
bool CollectAxes(std::set<int32_t>& axes, const DimArray& array, int32_t rank);

}  // namespace drav
