// Splits the objects of one parallel list update into groups that never
// reach the same entity tree, counting trees that bone links join as one:
// refreshing a tree hands each bone's pose to the entities bound to it,
// writing their records in whatever tree they are, while another object of
// the list may be writing the same records. The objects of one group then
// run one after another, in handler order, on one worker; separate groups
// share nothing and run in parallel.
#pragma once

#include <functional>
#include <vector>

#include "addons/scene/engine/Handler.h"

namespace tarvo::engine {

class Entity;

// `handlers` sorted and distinct; `entitiesOf` appends the entities an
// object's update writes. An object that writes none is a group of its own.
// The groups keep the handlers' order, and come in the order of their first
// handler.
std::vector<std::vector<Handler>> groupByLinkedTrees(
    const std::vector<Handler>& handlers, const std::function<void(Handler, std::vector<Entity*>&)>& entitiesOf);

}  // namespace tarvo::engine
