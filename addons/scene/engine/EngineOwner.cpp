/*
 * Deletes a reference-counted owner on its last release, after which the caller's pointer is
 * dangling.
 */
#include "addons/scene/engine/EngineOwner.h"

namespace tarvo::engine {

void EngineOwner::releaseReference() {
  if (--references_ == 0) delete this;
}

}  // namespace tarvo::engine
