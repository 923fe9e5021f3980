// Puts the framework's graph passes into the compile pipeline's table; the
// passes not built yet keep the runtime's stand-ins.
#pragma once

namespace drav {

void RegisterBuiltInGraphPasses();

}  // namespace drav
