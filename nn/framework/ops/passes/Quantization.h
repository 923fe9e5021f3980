// The quantization passes: every FakeQuantize becomes a quantize and a
// dequantize ReLayout around an s8 operand carrying its parameters; then
// each float operator fed only by dequantizes and feeding only quantizes
// runs on the s8 tensors (its flagged weights quantized once, here), the
// pairs left over go back to FakeQuantize operators, and every ReLayout's
// layout kind is cleared for the relayout pass.
#pragma once

namespace drav {

struct DnnModel;
class IFnIsSupportOperator;

bool InsertQuantize(DnnModel& model);
bool MergeQuantize(DnnModel& model, const IFnIsSupportOperator& isSupport);

// The two steps of MergeQuantize.
bool QuantizeOperators(DnnModel& model, const IFnIsSupportOperator& isSupport);
bool MergeQuantizePairs(DnnModel& model);

}  // namespace drav
