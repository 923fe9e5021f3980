// Where the SDK reaches the media core library: its set-up, its players and
// their init configurations. The library's own exports stand behind the
// default; tests put a recording core player in its place.
#pragma once

#include <cstdint>

class IRkWindowsPlayer;
class IRkWindowsPlayerInitConfig;
struct RkFrame;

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
  // The player's current picture in the core's pixel format numbering (0 and
  // 0 for the source size), with one reference for the caller; null when
  // there is none.
  virtual RkFrame* TakeSnapshot(IRkWindowsPlayer* player, int32_t pixelFormat, int32_t width, int32_t height) = 0;
};

// The library in use: the one set by rkSetCoreLibrary, else the core's exports.
IRkCoreLibrary& rkCoreLibrary();
// Null goes back to the core's exports. For tests; set it while no adapter lives.
void rkSetCoreLibrary(IRkCoreLibrary* library);
