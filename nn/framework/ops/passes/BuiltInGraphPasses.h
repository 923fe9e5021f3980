// Puts the framework's graph passes into the compile pipeline's table.
#pragma once

namespace drav {

void RegisterBuiltInGraphPasses();

}  // namespace drav
