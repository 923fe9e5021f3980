// The Reshape operator's definition: a new shape (or order of dims) for the same elements.
#pragma once

namespace drav {

void RegisterReshapeDefinition();

}  // namespace drav
