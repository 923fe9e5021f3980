/*
 * Picks the thread that deletes a core player: the calling one, or the cleanup thread when the
 * caller is the player's own thread.
 */
#include "media/core/player/RkCorePlayerDeleter.h"

#include "media/core/player/RkCorePlayerCleanupThread.h"
#include "media/core/player/RkPlayerAPI.h"

void rkDestroyCorePlayer(IRkCorePlayer* player) {
  if (!player) return;
  // A player that is not an RkPlayerAPI cannot be asked for its thread and is deleted at once.
  auto* api = dynamic_cast<RkPlayerAPI*>(player);
  if (api && api->isOnPlayerThread()) {
    api->detachFromHost();
    RkCorePlayerCleanupThread::instance().hand(player);
    return;
  }
  delete player;
}

void rkWaitForCorePlayerCleanup() { RkCorePlayerCleanupThread::instance().waitIdle(); }
