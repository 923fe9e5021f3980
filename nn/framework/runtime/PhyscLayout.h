// The physical layout an operator or operand is stored in: layout kind,
// device kind and data kind; and the helpers over an operator's input and
// output layout lists.
#pragma once

#include <ostream>
#include <vector>

#include "nn/framework/runtime/DataKind.h"
#include "nn/framework/runtime/Device.h"
#include "nn/framework/runtime/TensorLayout.h"

namespace drav {

// Three 32-bit fields, in this order in the model file.
struct DnnPhyscLayout {
  TensorLayoutKind layoutKind = TensorLayoutKind::NoLayout;
  DeviceKind deviceKind = DeviceKind::Any;
  StorageDataKind dataKind = StorageDataKind::Any;

  bool operator==(const DnnPhyscLayout& other) const = default;

  // Layout kind 0..19, then device kind 0..8, then data kind 0..12, each
  // compared unsigned; the first out of range writes its ERROR line.
  static bool IsValid(const DnnPhyscLayout& layout);
};

// Whether every entry passes DnnPhyscLayout::IsValid (stopping at the first
// that does not).
bool CheckPhyscLayoutVector(const std::vector<DnnPhyscLayout>& layouts);

// "NCHW (CPU, fp32)".
void FormatPhyscLayout(std::ostream& out, const DnnPhyscLayout& layout);

// Whether every entry is either without a layout (NoLayout) or of `kind`.
bool AllLayoutKindsAre(TensorLayoutKind kind, const std::vector<DnnPhyscLayout>& layouts);

// Moves an operator's input and output layouts to `newKind`, a kind of the
// same rank as `referenceKind`: a list holding an entry of another kind has
// all its entries with a layout set to `newKind`. True when nothing needed
// changing; false for kinds outside 0..19, a NoLayout reference with another
// new kind, or kinds of different ranks (nothing changed then).
bool ConvertPhyscLayoutKinds(std::vector<DnnPhyscLayout>& inLayouts, std::vector<DnnPhyscLayout>& outLayouts,
                             TensorLayoutKind newKind, TensorLayoutKind referenceKind);

}  // namespace drav
