// The Flatten operator's definition: a run of axes merged into one.
#pragma once

namespace drav {

void RegisterFlattenDefinition();

}  // namespace drav
