#include "addons/scene/engine/animation/LinkedTreeGroups.h"

#include <map>
#include <unordered_map>
#include <unordered_set>

#include "addons/scene/engine/animation/TreeLocks.h"
#include "addons/scene/engine/entity/Entity.h"

namespace tarvo::engine {

namespace {

// Union-find over the tops of entity trees.
class TreeSets {
 public:
  // A loop with path halving: a list joining tree after tree builds long
  // chains, which a recursive walk would follow as deep as they are.
  Entity* find(Entity* top) {
    Entity* at = parent_.try_emplace(top, top).first->first;
    for (;;) {
      Entity*& parent = parent_[at];
      if (parent == at) return at;
      Entity*& grandparent = parent_[parent];
      parent = grandparent;
      at = parent;
    }
  }
  void join(Entity* a, Entity* b) {
    Entity* ra = find(a);
    Entity* rb = find(b);
    if (ra != rb) parent_[rb] = ra;
  }

 private:
  std::unordered_map<Entity*, Entity*> parent_;
};

// Joins the tree under `top` with every tree its bones write into and every
// tree whose bones write into it.
void joinBoneLinks(TreeSets& sets, Entity* top) {
  std::vector<Entity*> stack{top};
  while (!stack.empty()) {
    Entity* entity = stack.back();
    stack.pop_back();
    for (Entity* bound : entity->boundEntities()) sets.join(top, TreeLocks::topOf(bound));
    if (entity->bone() != nullptr) sets.join(top, TreeLocks::topOf(entity->bone()));
    stack.insert(stack.end(), entity->children().begin(), entity->children().end());
  }
}

}  // namespace

std::vector<std::vector<Handler>> groupByLinkedTrees(
    const std::vector<Handler>& handlers, const std::function<void(Handler, std::vector<Entity*>&)>& entitiesOf) {
  TreeSets sets;
  std::unordered_set<Entity*> walked;
  std::vector<Entity*> firstTop(handlers.size(), nullptr);
  std::vector<Entity*> written;
  for (size_t i = 0; i < handlers.size(); ++i) {
    written.clear();
    entitiesOf(handlers[i], written);
    for (Entity* entity : written) {
      Entity* top = TreeLocks::topOf(entity);
      if (walked.insert(top).second) joinBoneLinks(sets, top);
      if (firstTop[i] == nullptr) {
        firstTop[i] = top;
      } else {
        sets.join(firstTop[i], top);
      }
    }
  }
  std::vector<std::vector<Handler>> groups;
  std::map<Entity*, size_t> groupOf;
  for (size_t i = 0; i < handlers.size(); ++i) {
    if (firstTop[i] == nullptr) {
      groups.push_back({handlers[i]});
      continue;
    }
    const auto [it, added] = groupOf.try_emplace(sets.find(firstTop[i]), groups.size());
    if (added) groups.emplace_back();
    groups[it->second].push_back(handlers[i]);
  }
  return groups;
}

}  // namespace tarvo::engine
