// A host's plug-in of one player: told when it joins and leaves the player's
// plug-in manager, and handed each of the player's usage events. It is not
// owned by the manager, which never deletes it; slot order is fixed.
#pragma once

#include <cstdint>

class IRkMap;

class IRkPlugin {
 public:
  virtual void OnAttach() = 0;
  virtual void OnDetach() = 0;
  // `info` (may be null) stays the caller's and is valid during the call; a
  // plug-in that keeps it takes its own reference.
  virtual void OnEvent(int32_t eventId, IRkMap* info) = 0;

 protected:
  // Three slots only: the manager never deletes a plug-in.
  ~IRkPlugin() = default;
};
