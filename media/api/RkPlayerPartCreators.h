// Where the player gets its adapter, its download proxy, its wall time and its plug-in event maps. The product path
// makes the real ones; a test installs makers of recording stand-ins for the
// players it creates, and an empty maker restores the real one.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "media/common/RkLogTag.h"

class IRkMap;
class IRkPlayerAdapter;
class IRkPlayerDownloadProxy;
namespace pplx {
struct scheduler_interface;
}
namespace support {
class Clock;
}

namespace rk_lorvex {

struct RkPlayerPartCreators {
  // One reference for the player; the adapter posts its work on `scheduler`.
  std::function<IRkPlayerAdapter*(std::shared_ptr<pplx::scheduler_interface> scheduler, const RkLogContext& context)>
      adapter;
  // One reference for the player.
  std::function<IRkPlayerDownloadProxy*()> downloadProxy;
  // Milliseconds since the epoch, as the plug-in events' times carry them.
  std::function<int64_t()> wallTimeMs;
  // A new map (one reference for the caller) for a plug-in event.
  std::function<IRkMap*()> eventMap;
};

void rkSetPlayerPartCreators(RkPlayerPartCreators creators);
IRkPlayerAdapter* rkCreatePlayerAdapter(std::shared_ptr<pplx::scheduler_interface> scheduler,
                                        const RkLogContext& context);
IRkPlayerDownloadProxy* rkCreatePlayerDownloadProxy();
int64_t rkPlayerWallTimeMs();
IRkMap* rkCreateEventMap();

// The clock the players made from now on wait on for their answers to the
// download-proxy library; null restores the steady clock. A test's clock
// must outlive the players made with it.
void rkSetPlayerWaitClock(support::Clock* clock);
support::Clock& rkPlayerWaitClock();

}  // namespace rk_lorvex
