// A core library for the adapter's tests: it makes recording core players
// (or none, when told to) and recording init configurations, hands out a
// test-given frame as the snapshot, and installs itself for the lifetime of
// the object.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "media/api/IRkCoreLibrary.h"
#include "media/api/RkFrameOps.h"
#include "media/api/testing/RecordingInitConfig.h"
#include "media/api/testing/RecordingWindowsPlayer.h"

namespace rk_lorvex::testing {

class RecordingCoreLibrary final : public IRkCoreLibrary {
 public:
  RecordingCoreLibrary() { rkSetCoreLibrary(this); }
  ~RecordingCoreLibrary() override {
    rkSetCoreLibrary(nullptr);
    rk_lorvex::rkFrameRelease(snapshot);
  }

  // What the test sets.
  bool failCreation = false;
  int32_t nextPlayerId = 0;
  // Handed out (with a reference for the caller) by the players' snapshots;
  // owned here.
  RkFrame* snapshot = nullptr;

  // What happened.
  int initCount = 0;
  int destroyedPlayers = 0;
  int destroyedConfigs = 0;
  RecordingWindowsPlayer* lastPlayer = nullptr;
  RecordingInitConfig* lastConfig = nullptr;

  bool InitSDK() override {
    ++initCount;
    return true;
  }
  IRkWindowsPlayer* CreatePlayer() override {
    if (failCreation) return nullptr;
    lastPlayer = new RecordingWindowsPlayer(nextPlayerId++);
    lastPlayer->snapshotSource = &snapshot;
    return lastPlayer;
  }
  void DestroyPlayer(IRkWindowsPlayer** player) override {
    if (!player || !*player) return;
    delete *player;
    *player = nullptr;
    ++destroyedPlayers;
  }
  IRkWindowsPlayerInitConfig* CreateInitConfig() override {
    lastConfig = new RecordingInitConfig;
    return lastConfig;
  }
  void DestroyInitConfig(IRkWindowsPlayerInitConfig** config) override {
    if (!config || !*config) return;
    delete *config;
    *config = nullptr;
    ++destroyedConfigs;
  }
};

}  // namespace rk_lorvex::testing
