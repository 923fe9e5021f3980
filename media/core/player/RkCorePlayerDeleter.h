// How an owner destroys a core player. Usually at once; but a host may destroy
// its player from inside one of that player's callbacks, on the player's own
// thread, which can neither wait for itself nor join itself. Such a player is
// cut off from the host at once (no later callback reaches it) and handed to
// one core cleanup thread, which releases, joins and deletes it as soon as
// the callback has returned.
#pragma once

class IRkCorePlayer;

void rkDestroyCorePlayer(IRkCorePlayer* player);

struct RkCorePlayerDeleter {
  void operator()(IRkCorePlayer* player) const { rkDestroyCorePlayer(player); }
};

// Waits until the cleanup thread has deleted every player handed to it.
void rkWaitForCorePlayerCleanup();
