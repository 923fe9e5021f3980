// One node of the transform hierarchy: a local transform that JavaScript
// writes into the entity's record in shared memory, a parent, ordered
// children, and a world matrix that the engine computes and writes back into
// the record. Entity3D and Entity2D differ in their record and in how they
// compose it; everything else lives here.
//
// Change states: 0 clean; 1 the world matrix is current but a descendant
// changed; 2 the entity changed, and its world matrix and those of its whole
// subtree must be recomputed. A refresh skips clean subtrees and recomputes
// only below the topmost changed entity.
//
// The hierarchy stays a forest: attaching an entity below itself or one of
// its own descendants is refused and changes nothing. The walks over a
// subtree keep their own stack, so a deep hierarchy cannot exhaust the
// thread's.
#pragma once

#include <atomic>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "addons/scene/engine/Handler.h"

namespace tarvo::engine {

class EntitySystem;

class Entity {
 public:
  enum DirtyState : uint32_t {
    kClean = 0,
    kDescendantChanged = 1,
    kChanged = 2,
  };

  // Starts changed (state 2), enabled, unnamed, outside every hierarchy,
  // with identity local and world matrices until its first compose and
  // refresh. `record` is its transform record in the batch's block.
  Entity(bool is3D, Handler handler, EntitySystem& system, uint8_t* record);
  // Resets the entity, lets its children go (parentless, otherwise as they
  // are) and takes it off the root list.
  virtual ~Entity();
  Entity(const Entity&) = delete;
  Entity& operator=(const Entity&) = delete;

  // Rebuilds the local matrix from the transform record.
  virtual void compose() = 0;
  // Copies the world matrix into the transform record.
  virtual void writeWorld() = 0;
  // Hands the fresh world transform to the entities bound to this one as
  // their bone. Nothing here (a 2D entity is never a bone to anything).
  virtual void propagateToBoundEntities();

  bool is3D() const { return is3D_ != 0; }
  Handler handler() const { return handler_; }
  EntitySystem& system() const { return *system_; }
  Entity* parent() const { return parent_; }
  const std::vector<Entity*>& children() const { return children_; }
  Entity* bone() const { return bone_; }
  const std::set<Entity*>& boundEntities() const { return boundEntities_; }
  const float* localMatrix() const { return local_; }
  const float* worldMatrix() const { return world_; }
  uint32_t worldVersion() const { return worldVersion_; }
  uint32_t subtreeChangeCounter() const { return subtreeChangeCounter_; }
  uint32_t dirtyState() const { return dirtyState_; }
  bool enabled() const { return enabled_ != 0; }
  void setEnabled(bool enabled) { enabled_ = enabled ? 1 : 0; }
  const std::string& name() const { return name_; }
  // A copy of `name` (nothing happens when it views this entity's own name).
  void setName(std::string_view name);
  uint8_t* record() const { return record_; }

  // State 2 for this entity; each ancestor that was clean becomes 1, up to
  // the first that was not. With descendants, they become 2 as well.
  void markChanged(bool withDescendants);
  // Every descendant becomes 2; a child already at 2 is not descended into.
  void markDescendantsChanged();

  // Makes `child` this entity's last child (called on the new parent). A
  // child of this entity already stays as it is. False, with nothing
  // changed, when `child` is this entity or one of its ancestors.
  bool setParent(Entity* child);
  // Takes `child` from its parent (this one included) and puts it before
  // position `index` of this entity's children, or last when index is past
  // them. False, with nothing changed, when `child` is this entity or one
  // of its ancestors.
  bool insertChild(Entity* child, uint32_t index);
  // Leaves the parent, if any; nothing is marked and no root is made.
  void removeFromParent();
  // True when this entity is `other` or one of its ancestors.
  bool isSelfOrAncestorOf(const Entity* other) const;

  // Lets go of the bone and of every entity bound to this one, leaves the
  // parent, and starts over: world version 0, state 2, enabled, no name.
  // Children, kind, record and matrices stay.
  void reset();
  // Resets this entity and every descendant, leaving them all parentless.
  void resetSubtree();

  // Brings the world matrices of this subtree up to date, skipping clean
  // and disabled entities (a disabled entity's subtree keeps its states).
  void refreshSubtree();
  // Recomputes the world matrices of the enabled part of this subtree,
  // whatever their states, and writes them into the records.
  void updateSubtree();

  // Binds this entity to `bone`: from then on, every recomputation of the
  // bone's world matrix writes it, taken apart, as this entity's local
  // transform. An earlier bone is let go first; a null bone only unbinds.
  // A binding that would close a loop of bone links (this entity among the
  // bone's bones, or the bone itself) writes the cycle warning and leaves
  // this entity unbound. Nothing is marked and no transform is written.
  void bindToBone(Entity* bone);
  // Lets go of the bone, if any; the local transform stays.
  void unbindFromBone();

  // Adds 1 to the subtree-change counter of this entity and of each of its
  // descendants.
  void bumpSubtreeChangeCounter();

  // For a compose spread over worker threads: true for the first caller
  // with a given pass number (never 0), false for every later one, so an
  // entity listed twice in one pass is composed by one thread only.
  bool claimCompose(uint64_t pass) { return composePass_.exchange(pass, std::memory_order_relaxed) != pass; }

 protected:
  float local_[16];
  float world_[16];

 private:
  // Unlinks `child` from this entity's children (every occurrence).
  void eraseChild(const Entity* child);
  // Detaches `child` from its parent, links it before `position` of this
  // entity's children and marks it and the ancestors.
  void attach(Entity* child, size_t position);
  // The world matrix of this entity alone, from its parent's and its local.
  void updateWorld();

  uint8_t is3D_;
  Handler handler_;
  EntitySystem* system_;
  Entity* parent_ = nullptr;
  Entity* bone_ = nullptr;
  std::vector<Entity*> children_;
  std::set<Entity*> boundEntities_;  // ordered by address
  uint32_t worldVersion_ = 0;
  uint32_t subtreeChangeCounter_ = 0;
  std::atomic<uint64_t> composePass_{0};
  uint32_t dirtyState_ = kChanged;
  uint8_t enabled_ = 1;
  std::string name_;
  uint8_t* record_;
};

}  // namespace tarvo::engine
