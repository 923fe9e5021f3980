// The ArgMaxMin operator's definition: the index of the largest or smallest
// value along one axis, as s64.
#pragma once

namespace drav {

void RegisterArgMaxMinDefinition();

}  // namespace drav
