/*
 * Hands out the parts a player is built from, each through the same steps: copy the installed
 * maker under one mutex, let go of the mutex, then call the maker or, when it is empty, fall back
 * to the product's own part. The wait clock takes a separate path, a single atomic pointer without
 * the mutex. Changing a maker affects the calls that follow; parts already handed out stay as they
 * are.
 */
#include "media/api/RkPlayerPartCreators.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <utility>

#include "media/api/IRkUtilsFactory.h"
#include "media/api/RkLorvexEntryPoints.h"
#include "media/api/RkPlayerAdapter.h"
#include "media/api/RkPlayerDownloadProxy.h"
#include "support/Clock.h"

namespace rk_lorvex {
namespace {

std::mutex& creatorsLock() {
  static std::mutex lock;
  return lock;
}

RkPlayerPartCreators& installedCreators() {
  static RkPlayerPartCreators creators;
  return creators;
}

}  // namespace

void rkSetPlayerPartCreators(RkPlayerPartCreators creators) {
  std::lock_guard lock(creatorsLock());
  // Replaces the whole set: a maker installed earlier is gone unless the new set carries it again.
  installedCreators() = std::move(creators);
}

IRkPlayerAdapter* rkCreatePlayerAdapter(std::shared_ptr<pplx::scheduler_interface> scheduler,
                                        const RkLogContext& context) {
  // Copied under the lock but called outside it: the mutex is not recursive, so a maker that came
  // back into one of these functions would deadlock if it were still held.
  decltype(RkPlayerPartCreators::adapter) maker;
  {
    std::lock_guard lock(creatorsLock());
    maker = installedCreators().adapter;
  }
  if (maker) return maker(std::move(scheduler), context);
  return new RkPlayerAdapter(std::move(scheduler), context);
}

IRkPlayerDownloadProxy* rkCreatePlayerDownloadProxy() {
  decltype(RkPlayerPartCreators::downloadProxy) maker;
  {
    std::lock_guard lock(creatorsLock());
    maker = installedCreators().downloadProxy;
  }
  if (maker) return maker();
  return new RkPlayerDownloadProxy();
}

int64_t rkPlayerWallTimeMs() {
  decltype(RkPlayerPartCreators::wallTimeMs) clock;
  {
    std::lock_guard lock(creatorsLock());
    clock = installedCreators().wallTimeMs;
  }
  if (clock) return clock();
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

IRkMap* rkCreateEventMap() {
  decltype(RkPlayerPartCreators::eventMap) maker;
  {
    std::lock_guard lock(creatorsLock());
    maker = installedCreators().eventMap;
  }
  if (maker) return maker();
  return RkGetUtilsFactory()->CreateMap();
}

namespace {

// Function-local, so it exists from the first call on, even one made while other files' statics
// are being initialized.
std::atomic<support::Clock*>& installedWaitClock() {
  static std::atomic<support::Clock*> clock{nullptr};
  return clock;
}

}  // namespace

void rkSetPlayerWaitClock(support::Clock* clock) { installedWaitClock() = clock; }

support::Clock& rkPlayerWaitClock() {
  // Loaded once into a local, so the null test and the dereference see the same pointer even if
  // another thread installs a clock in between.
  support::Clock* clock = installedWaitClock();
  return clock ? *clock : support::steadyClock();
}

}  // namespace rk_lorvex
