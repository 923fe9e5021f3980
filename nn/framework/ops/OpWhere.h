// The Where operator's definition: x where the condition holds, else y,
// with three-way broadcasting.
#pragma once

namespace drav {

void RegisterWhereDefinition();

}  // namespace drav
