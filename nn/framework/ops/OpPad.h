// The Pad operator's definition: each axis grown by pads before and after,
// filled by a constant, the edge element or a reflection.
#pragma once

#include <cstdint>

#include "nn/framework/runtime/OperatorParams.h"
#include "nn/framework/runtime/TensorShape.h"

namespace drav {

void RegisterPadDefinition();

// "Constant", "Edge", "Reflect"; "Invalid" for any other value.
const char* GetPadBoundaryModeName(uint32_t mode);

// Whether pads of `count` axes fit a shape for a mode: none negative, and
// in Reflect mode each below its dim (a single reflection never reaches
// past the far edge). Shared by the shape rule and the kernel, which gets
// pads from an input at run time.
bool ArePadsReadable(uint32_t mode, const int64_t* padsB, const int64_t* padsE, int32_t count,
                     const TensorShape& input);

}  // namespace drav
