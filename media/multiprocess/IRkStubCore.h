// Where a player stub gets its core player and init configurations: the core
// library's exports by default; tests hand the service or the stub a
// recording core instead.
#pragma once

class IRkWindowsPlayer;
class IRkWindowsPlayerInitConfig;

class IRkStubCore {
 public:
  virtual ~IRkStubCore() = default;
  // Null when no player can be made.
  virtual IRkWindowsPlayer* CreatePlayer() = 0;
  // Destroys *player and clears it.
  virtual void DestroyPlayer(IRkWindowsPlayer** player) = 0;
  virtual IRkWindowsPlayerInitConfig* CreateInitConfig() = 0;
  virtual void DestroyInitConfig(IRkWindowsPlayerInitConfig** config) = 0;
};

// The core library's own exports.
IRkStubCore& rkCoreExportsForStubs();
