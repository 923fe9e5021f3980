// The Softmax operator's definition, with its log form.
#pragma once

namespace drav {

void RegisterSoftmaxDefinition();

}  // namespace drav
