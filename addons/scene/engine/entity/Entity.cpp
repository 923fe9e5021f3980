#include "addons/scene/engine/entity/Entity.h"

#include <algorithm>

#include "addons/scene/common/LogLines.h"
#include "addons/scene/common/Matrix4.h"
#include "addons/scene/engine/entity/EntitySystem.h"

namespace tarvo::engine {

namespace {

constexpr float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// Pushes the children so that the first is popped first: the walks below
// visit entities in the order a recursion over the children would.
void pushChildren(std::vector<Entity*>& stack, const std::vector<Entity*>& children) {
  stack.insert(stack.end(), children.rbegin(), children.rend());
}

}  // namespace

Entity::Entity(bool is3D, Handler handler, EntitySystem& system, uint8_t* record)
    : is3D_(is3D ? 1 : 0), handler_(handler), system_(&system), record_(record) {
  std::copy(std::begin(kIdentity), std::end(kIdentity), local_);
  std::copy(std::begin(kIdentity), std::end(kIdentity), world_);
}

Entity::~Entity() {
  reset();
  while (!children_.empty()) {
    Entity* child = children_.back();
    children_.pop_back();
    child->parent_ = nullptr;
  }
  system_->removeRoot(this);
}

void Entity::propagateToBoundEntities() {}

void Entity::setName(std::string_view name) {
  if (name.data() == name_.data()) return;
  name_.assign(name);
}

void Entity::markChanged(bool withDescendants) {
  dirtyState_ = kChanged;
  for (Entity* ancestor = parent_; ancestor != nullptr && ancestor->dirtyState_ == kClean;
       ancestor = ancestor->parent_) {
    ancestor->dirtyState_ = kDescendantChanged;
  }
  if (withDescendants) markDescendantsChanged();
}

void Entity::markDescendantsChanged() {
  std::vector<Entity*> stack;
  pushChildren(stack, children_);
  while (!stack.empty()) {
    Entity* entity = stack.back();
    stack.pop_back();
    if (entity->dirtyState_ == kChanged) continue;
    entity->dirtyState_ = kChanged;
    pushChildren(stack, entity->children_);
  }
}

bool Entity::isSelfOrAncestorOf(const Entity* other) const {
  for (const Entity* entity = other; entity != nullptr; entity = entity->parent_) {
    if (entity == this) return true;
  }
  return false;
}

void Entity::eraseChild(const Entity* child) {
  children_.erase(std::remove(children_.begin(), children_.end(), child), children_.end());
}

void Entity::attach(Entity* child, size_t position) {
  if (child->parent_ != nullptr) {
    child->parent_->eraseChild(child);
    child->parent_ = nullptr;
  }
  children_.insert(children_.begin() + static_cast<std::ptrdiff_t>(std::min(position, children_.size())), child);
  child->parent_ = this;
  child->dirtyState_ = kChanged;
  for (Entity* entity = this; entity != nullptr && entity->dirtyState_ == kClean; entity = entity->parent_) {
    entity->dirtyState_ = kDescendantChanged;
  }
  child->markDescendantsChanged();
}

bool Entity::setParent(Entity* child) {
  if (child->parent_ == this) return true;
  if (child->isSelfOrAncestorOf(this)) return false;
  attach(child, children_.size());
  return true;
}

bool Entity::insertChild(Entity* child, uint32_t index) {
  if (child->isSelfOrAncestorOf(this)) return false;
  // The position counts the children as they stand once `child` has left.
  if (child->parent_ == this) {
    eraseChild(child);
    child->parent_ = nullptr;
  }
  attach(child, index);
  return true;
}

void Entity::removeFromParent() {
  if (parent_ == nullptr) return;
  parent_->eraseChild(this);
  parent_ = nullptr;
}

void Entity::bindToBone(Entity* bone) {
  if (bone_ == bone) return;
  unbindFromBone();
  if (bone == nullptr) return;
  // Bone links never form a loop, so this walk ends.
  for (const Entity* link = bone; link != nullptr; link = link->bone_) {
    if (link == this) {
      logCycleBinding(handler_, bone->handler_);
      return;
    }
  }
  bone_ = bone;
  bone->boundEntities_.insert(this);
}

void Entity::bumpSubtreeChangeCounter() {
  if (children_.empty()) {
    ++subtreeChangeCounter_;
    return;
  }
  // The hierarchy is a forest, so no entity is reached twice in one walk. A
  // refresh bumps every listed entity: the walk's stack is kept for the
  // next one.
  thread_local std::vector<Entity*> stack;
  stack.assign(1, this);
  while (!stack.empty()) {
    Entity* entity = stack.back();
    stack.pop_back();
    ++entity->subtreeChangeCounter_;
    pushChildren(stack, entity->children_);
  }
}

void Entity::unbindFromBone() {
  if (bone_ == nullptr) return;
  bone_->boundEntities_.erase(this);
  bone_ = nullptr;
}

void Entity::reset() {
  unbindFromBone();
  for (Entity* bound : boundEntities_) bound->bone_ = nullptr;
  boundEntities_.clear();
  removeFromParent();
  worldVersion_ = 0;
  dirtyState_ = kChanged;
  enabled_ = 1;
  name_.clear();
}

void Entity::resetSubtree() {
  // Each entity is reset before its children, and its children go last one
  // first, each with its whole subtree: the order of a recursion that resets
  // an entity and then, while it has children, the subtree of its last child.
  std::vector<Entity*> stack{this};
  while (!stack.empty()) {
    Entity* entity = stack.back();
    stack.pop_back();
    entity->reset();
    stack.insert(stack.end(), entity->children_.begin(), entity->children_.end());
  }
}

void Entity::refreshSubtree() {
  std::vector<Entity*> stack{this};
  while (!stack.empty()) {
    Entity* entity = stack.back();
    stack.pop_back();
    if (entity->dirtyState_ == kClean || entity->enabled_ == 0) continue;
    if (entity->dirtyState_ == kChanged) {
      entity->updateSubtree();
      continue;
    }
    entity->dirtyState_ = kClean;
    pushChildren(stack, entity->children_);
  }
}

void Entity::updateWorld() {
  if (parent_ != nullptr) {
    matrix4::product(parent_->world_, local_, world_);
  } else {
    std::copy(std::begin(local_), std::end(local_), world_);
  }
}

void Entity::updateSubtree() {
  std::vector<Entity*> stack{this};
  while (!stack.empty()) {
    Entity* entity = stack.back();
    stack.pop_back();
    if (entity->enabled_ == 0) continue;
    entity->dirtyState_ = kClean;
    entity->updateWorld();
    ++entity->worldVersion_;
    entity->writeWorld();
    if (!entity->boundEntities_.empty()) entity->propagateToBoundEntities();
    pushChildren(stack, entity->children_);
  }
}

}  // namespace tarvo::engine
