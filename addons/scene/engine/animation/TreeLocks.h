// The locks that keep two animation objects of one parallel update off the
// same entity tree at once: the update that writes poses into a tree, or
// refreshes it, holds the lock of the tree's top entity. Trees share a fixed
// set of mutexes by the address of their top entity, so a lock costs no
// allocation; two trees that share a mutex only wait for each other.
//
// The parents of entities do not change while a parallel update runs (the
// JavaScript thread waits), so the top of a tree is stable meanwhile.
#pragma once

#include <array>
#include <cstddef>
#include <mutex>

namespace tarvo::engine {

class Entity;

class TreeLocks {
 public:
  static constexpr size_t kLockCount = 64;

  // The top-most ancestor of `entity` (the entity itself without parent).
  static Entity* topOf(Entity* entity);
  std::mutex& lockOf(const Entity* top);

  // Holds the lock of one tree at a time: holdFor switches to the tree of
  // its entity, releasing the previous tree's lock first, so no thread ever
  // holds two and no two threads can wait on each other.
  class Holder {
   public:
    explicit Holder(TreeLocks& locks) : locks_(&locks) {}
    ~Holder() { release(); }
    Holder(const Holder&) = delete;
    Holder& operator=(const Holder&) = delete;

    void holdFor(Entity* entity);
    void release();

   private:
    TreeLocks* locks_;
    std::mutex* held_ = nullptr;
  };

 private:
  std::array<std::mutex, kLockCount> locks_;
};

}  // namespace tarvo::engine
