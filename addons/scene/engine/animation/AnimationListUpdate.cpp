#include "addons/scene/engine/animation/AnimationListUpdate.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "addons/scene/common/WorkerPool.h"
#include "addons/scene/engine/EngineContext.h"
#include "addons/scene/engine/Handler.h"
#include "addons/scene/engine/animation/AnimationObjectRegistry.h"
#include "addons/scene/engine/animation/LinkedTreeGroups.h"

namespace tarvo::engine {

namespace {

void updateOne(AnimationObjectRegistry& registry, AnimationListKind kind, Handler handler) {
  switch (kind) {
    case AnimationListKind::kAnimators: registry.updateAnimatorComponent(handler); break;
    case AnimationListKind::kControllers: registry.updateAnimatorControllerModel(handler); break;
    case AnimationListKind::kSkinning: registry.updateSkinningComponent(handler); break;
  }
}

}  // namespace

bool updateAnimationList(EngineContext& context, AnimationListKind kind, const void* data, size_t length) {
  if (data == nullptr || length < 4) return false;
  const auto* bytes = static_cast<const uint8_t*>(data);
  uint32_t count;
  std::memcpy(&count, bytes, sizeof count);
  if (count == 0 || 4 + 4 * uint64_t{count} > length) return false;

  // Every subsystem a worker may reach exists before the first task runs:
  // only this thread may create one.
  context.entitySystem();
  AnimationObjectRegistry& registry = context.animationObjectRegistry();
  if (count == 1) {
    Handler handler;
    std::memcpy(&handler, bytes + 4, sizeof handler);
    updateOne(registry, kind, handler);
    return true;
  }

  std::vector<Handler> handlers(count);
  std::memcpy(handlers.data(), bytes + 4, 4 * size_t{count});
  // Lookups ignore the sub-index: one task per object.
  for (Handler& handler : handlers) handler = handlerKey(handler);
  std::sort(handlers.begin(), handlers.end());
  handlers.erase(std::unique(handlers.begin(), handlers.end()), handlers.end());
  if (!handlers.empty() && handlers.front() == kNoHandler) handlers.erase(handlers.begin());

  // Animators and controllers whose trees are the same or joined by bone
  // links run one after another in one task (LinkedTreeGroups.h); a
  // skinning update writes only its own block.
  std::vector<std::vector<Handler>> groups;
  if (kind == AnimationListKind::kSkinning) {
    for (Handler handler : handlers) groups.push_back({handler});
  } else {
    groups = groupByLinkedTrees(handlers, [&registry, kind](Handler handler, std::vector<Entity*>& out) {
      if (kind == AnimationListKind::kAnimators) {
        registry.animatorEntities(handler, out);
      } else {
        registry.controllerEntities(handler, out);
      }
    });
  }
  WorkerPool& pool = context.core().workerPool();
  std::vector<WorkerPool::Task> tasks;
  tasks.reserve(groups.size());
  for (std::vector<Handler>& group : groups) {
    tasks.emplace_back([&registry, kind, group = std::move(group)] {
      for (Handler handler : group) updateOne(registry, kind, handler);
    });
  }
  if (pool.submit(tasks)) pool.waitAll();
  return true;
}

}  // namespace tarvo::engine
