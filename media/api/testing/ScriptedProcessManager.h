// A process manager for the run-mode tests: the test says whether the player
// host counts as launched; start requests and destroyed players are recorded;
// CreatePlayer gives a recording core player (or null), and exitHost() tells
// every kept listener that the host went away. Installs itself for its
// lifetime.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "media/api/RkProcessManagerAccess.h"
#include "media/api/testing/RecordingWindowsPlayer.h"
#include "media/multiprocess/IRkProcessManager.h"
#include "media/multiprocess/IRkProcessManagerListener.h"
#include "support/TextConv.h"

namespace rk_lorvex::testing {

class ScriptedProcessManager final : public IRkProcessManager {
 public:
  ScriptedProcessManager() { rkSetProcessManager(this); }
  ~ScriptedProcessManager() override {
    rkSetProcessManager(nullptr);
    for (RecordingWindowsPlayer* player : livePlayers) delete player;
  }

  struct Start {
    int32_t launchMode;
    std::u16string hostPath1, hostPath2, logDir, logZip, version, product;
  };

  // What the test sets.
  bool launched = false;
  bool failCreation = false;
  int32_t nextPlayerId = 100;

  // What happened.
  std::vector<Start> starts;
  std::vector<std::pair<int32_t, IRkWindowsPlayer*>> destroyed;
  std::vector<RecordingWindowsPlayer*> livePlayers;
  std::vector<std::weak_ptr<IRkProcessManagerListener>> listeners;
  int logCallbackStates = 0;
  int logLevels = 0;

  // Every listener still alive hears that the host went away; the proxies
  // now belong to their adapters, which delete them.
  // A listener may make a new player from inside its notice (which adds to
  // the list): the walk goes over a copy.
  void exitHost() {
    launched = false;
    livePlayers.clear();
    const std::vector<std::weak_ptr<IRkProcessManagerListener>> told = listeners;
    for (const auto& weak : told) {
      if (auto listener = weak.lock()) listener->OnSubprocessExited();
    }
  }

  bool IsProcessLaunched() override { return launched; }
  int32_t StartProcess(const RkProcessStartParams* params) override {
    auto text = [](const char16_t* value) { return std::u16string(value ? value : u""); };
    starts.push_back({params->launchMode, text(params->hostPath1), text(params->hostPath2), text(params->logDir),
                      text(params->logZip), text(params->version), text(params->product)});
    return 0;
  }
  IRkWindowsPlayer* CreatePlayer(std::shared_ptr<IRkProcessManagerListener> listener) override {
    listeners.push_back(listener);
    if (failCreation) return nullptr;
    livePlayers.push_back(new RecordingWindowsPlayer(nextPlayerId++));
    return livePlayers.back();
  }
  int32_t DestroyPlayer(int32_t playerId, IRkWindowsPlayer* player) override {
    if (!player) return 11000012;
    destroyed.emplace_back(playerId, player);
    std::erase(livePlayers, player);
    delete player;
    return 0;
  }
  void SendLogCallbackState() override { ++logCallbackStates; }
  void SetLogLevel() override { ++logLevels; }
};

}  // namespace rk_lorvex::testing
