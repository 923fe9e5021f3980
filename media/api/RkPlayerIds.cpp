/*
 * Hands out player ids and play ids from two separate counters, so a player and a play can carry
 * the same number.
 */
#include "media/api/RkPlayerIds.h"

#include <mutex>

namespace rk_lorvex {
namespace {

struct IdCounter {
  std::mutex lock;
  int32_t next = 1000;

  int32_t take() {
    std::lock_guard guard(lock);
    return next++;
  }
};

}  // namespace

int32_t rkNextPlayerId() {
  static IdCounter counter;
  return counter.take();
}

int32_t rkNextPlayId() {
  static IdCounter counter;
  return counter.take();
}

}  // namespace rk_lorvex
