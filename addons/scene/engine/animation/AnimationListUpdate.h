// The list updates of animation objects: a list of handlers that JavaScript
// hands over, each object updated on the engine's worker pool while the
// calling (JavaScript) thread waits.
//
// List, little-endian: u32 N, then N u32 handlers; bytes after them are
// ignored. A list is refused (nothing updated) without data, with N = 0, or
// when its handlers would pass `length`. A list of one handler is updated on
// the calling thread. Longer lists are updated once per distinct object: a
// handler listed twice (or with another sub-index) would otherwise have two
// workers update one object at once. Handlers that name no live object are
// skipped by the registry.
//
// The subsystems the updates reach (entity system, animation object
// registry, worker pool) are created on the calling thread before any task
// is submitted. Objects of one list that drive one entity tree take turns
// on its lock (TreeLocks); objects that drive the same entity leave it with
// one of their results, in no fixed order.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tarvo::engine {

class EngineContext;

enum class AnimationListKind {
  kAnimators,    // updateAnimatorComponent
  kControllers,  // updateAnimatorControllerModel
  kSkinning,     // updateSkinningComponent
};

// False when the list is refused.
bool updateAnimationList(EngineContext& context, AnimationListKind kind, const void* data, size_t length);

}  // namespace tarvo::engine
