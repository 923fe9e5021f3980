// Registers every operator kind whose definition is built; the other kinds
// keep the runtime's stand-ins.
#pragma once

namespace drav {

void RegisterBuiltInOperatorDefinitions();

}  // namespace drav
