// Where the SDK reaches the media core library: its set-up, its players and
// their init configurations. The library's own exports stand behind the
// default; tests put a recording core player in its place.
#pragma once

#include <cstdint>

class IRkWindowsPlayer;
class IRkWindowsPlayerInitConfig;

class IRkCoreLibrary {
 public:
  virtual ~IRkCoreLibrary() = default;
  virtual bool InitSDK() = 0;
  // Null when no player could be made.
  virtual IRkWindowsPlayer* CreatePlayer() = 0;
  // Destroys *player and clears it; null or a pointer to null does nothing.
  virtual void DestroyPlayer(IRkWindowsPlayer** player) = 0;
  virtual IRkWindowsPlayerInitConfig* CreateInitConfig() = 0;
  virtual void DestroyInitConfig(IRkWindowsPlayerInitConfig** config) = 0;
};

// The library in use: the one set by rkSetCoreLibrary, else the core's exports.
IRkCoreLibrary& rkCoreLibrary();
// Null goes back to the core's exports. For tests; set it while no adapter lives.
void rkSetCoreLibrary(IRkCoreLibrary* library);
