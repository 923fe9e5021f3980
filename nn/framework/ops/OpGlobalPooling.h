// The GlobalPooling operator's definition: every spatial position of a
// channel pooled into one value.
#pragma once

namespace drav {

void RegisterGlobalPoolingDefinition();

}  // namespace drav
