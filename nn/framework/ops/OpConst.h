// The Const operator's definition: the constant: its one weight as the output.
#pragma once

namespace drav {

void RegisterConstDefinition();

}  // namespace drav
