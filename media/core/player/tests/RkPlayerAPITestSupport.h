// Shared by the core player's API tests: a player on a scripted worker, the
// road into each API state, and a fence that waits until every earlier
// client message was handled.
#pragma once

#include <memory>
#include <vector>

#include "media/core/player/IRkPlayerRuntimeParamsCallback.h"
#include "media/core/player/RkPlayerAPI.h"
#include "media/core/testing/RkScriptedPlayerWorker.h"

struct RkScriptedPlayer {
  explicit RkScriptedPlayer(IRkMessageQueueCallback* observer = nullptr) {
    api = std::make_unique<RkPlayerAPI>(7, RkPlayerAPI::Seams{script.factory(), observer});
    script.watch(api.get());
    script.waitForWorker();
    // Seeks need a known duration.
    script.runtimeParams()->updateDurationUs(10'000'000);
  }
  ~RkScriptedPlayer() { api.reset(); }

  // A synchronous block behind everything posted so far on the normal list;
  // its record is left out of `handledTypes`.
  void fence() { api->setVideoSurfaceWithType(&fenceMarker, 99); }

  // Types handled since `from` records, fence blocks left out.
  std::vector<int32_t> handledTypes(size_t from) {
    std::vector<int32_t> out;
    const auto all = script.records();
    for (size_t i = from; i < all.size(); ++i) {
      if (all[i].pointer == &fenceMarker) continue;
      out.push_back(all[i].type);
    }
    return out;
  }

  void driveTo(RkPlayerApiState state) {
    switch (state) {
      case RK_PLAYER_API_STATE_IDLE: return;
      case RK_PLAYER_API_STATE_INITIALIZED: api->setDataSource("/media/a.mp4"); return;
      case RK_PLAYER_API_STATE_PREPARING:
        driveTo(RK_PLAYER_API_STATE_INITIALIZED);
        api->prepareAsync();
        return;
      case RK_PLAYER_API_STATE_PREPARED:
        driveTo(RK_PLAYER_API_STATE_INITIALIZED);
        api->prepare();
        return;
      case RK_PLAYER_API_STATE_PLAYING:
        driveTo(RK_PLAYER_API_STATE_PREPARED);
        api->start();
        return;
      case RK_PLAYER_API_STATE_PAUSED:
        driveTo(RK_PLAYER_API_STATE_PLAYING);
        api->pause();
        return;
      case RK_PLAYER_API_STATE_COMPLETED:
        driveTo(RK_PLAYER_API_STATE_PLAYING);
        api->setPlayerApiState(RK_PLAYER_API_STATE_COMPLETED);  // as the worker does at the end
        return;
      case RK_PLAYER_API_STATE_STOPPED:
        driveTo(RK_PLAYER_API_STATE_PLAYING);
        api->stop();
        return;
      case RK_PLAYER_API_STATE_END: api->release(); return;
      default: return;
    }
  }

  RkPlayerWorkerScript script;
  std::unique_ptr<RkPlayerAPI> api;
  int fenceMarker = 0;
};
