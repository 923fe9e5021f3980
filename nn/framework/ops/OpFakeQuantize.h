// The FakeQuantize operator's definition: values quantized with stored
// scales and zero points, then dequantized, in float.
#pragma once

namespace drav {

void RegisterFakeQuantizeDefinition();

}  // namespace drav
