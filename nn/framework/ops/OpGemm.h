// The Gemm operator's definition: operand counts only. It has no shape
// rule, so a model that holds it does not compile.
#pragma once

namespace drav {

void RegisterGemmDefinition();

}  // namespace drav
