// The Range operator's definition: start, limit and delta inputs counted out into a vector.
#pragma once

namespace drav {

void RegisterRangeDefinition();

}  // namespace drav
