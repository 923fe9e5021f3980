// An animator component: JavaScript writes into its block which clip models
// to play, at which times and weights, and the entities the clips' targets
// drive; an update poses those entities. The registry builds it over the
// block it allocated and runs its update.
//
// Block layout, little-endian:
//   0        n entries of 12 bytes: u32 clip model handler, f32 time, f32 weight
//   12 * n   m u32 entity handlers, divided among the entries in entry order
#pragma once

#include <cstdint>

namespace tarvo::engine {

class EngineContext;
class Entity;

class AnimatorComponent {
 public:
  static constexpr uint32_t kClipEntrySize = 12;
  static constexpr uint32_t kEntityHandlerSize = 4;

  AnimatorComponent(EngineContext& context, uint8_t* data, uint32_t clipEntryCount, uint32_t entityCount)
      : context_(&context), data_(data), clipEntryCount_(clipEntryCount), entityCount_(entityCount) {}
  virtual ~AnimatorComponent() = default;
  AnimatorComponent(const AnimatorComponent&) = delete;
  AnimatorComponent& operator=(const AnimatorComponent&) = delete;

  // Poses the component's entities from its active clip entries (weight in
  // (0, 1]), and remembers the first entity it wrote (none when it wrote
  // nothing). Entry i's targets drive the handlers from the sum of the
  // earlier entries' target counts on. A whole time samples the clip's
  // frame cache, any other time the clip afresh. One active entry writes its
  // poses as sampled, unweighted; several are blended per entity by weight
  // (additively from the third on) and their rotation normalised as a
  // quaternion, so that blended Euler rotations (whose fourth component is
  // never animated) are left as they were. A clip model handler that names
  // no model ends the update before anything is written, with a FATAL line.
  virtual void update();

  // The first entity the last update wrote, or null; valid until the next.
  Entity* affectedEntity() const { return affectedEntity_; }
  EngineContext& context() const { return *context_; }
  uint8_t* data() const { return data_; }
  uint32_t clipEntryCount() const { return clipEntryCount_; }
  uint32_t entityCount() const { return entityCount_; }

 protected:
  void setAffectedEntity(Entity* entity) { affectedEntity_ = entity; }

 private:
  EngineContext* context_;
  uint8_t* data_;
  uint32_t clipEntryCount_;
  uint32_t entityCount_;
  Entity* affectedEntity_ = nullptr;
};

}  // namespace tarvo::engine
