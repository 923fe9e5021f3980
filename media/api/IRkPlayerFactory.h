// Makes SDK players. The factory is a process-wide object that the library
// owns; a player starts with one reference for the caller.
#pragma once

class IRkPlayer;

class IRkPlayerFactory {
 public:
  // A new player, or null when it cannot be made.
  virtual IRkPlayer* CreatePlayer() = 0;
  virtual ~IRkPlayerFactory() = default;
};
