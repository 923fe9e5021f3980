#include "media/api/RkPlayerFactory.h"

#include <new>

#include "media/api/RkPlayer.h"

IRkPlayer* RkPlayerFactory::CreatePlayer() {
  try {
    return new (std::nothrow) RkPlayer();
  } catch (...) {
    // A part of the player could not be made (memory, threads).
    return nullptr;
  }
}
