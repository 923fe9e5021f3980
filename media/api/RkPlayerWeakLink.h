// A link to a player for those that must not keep it alive (the media asset
// request the host may hold after the player was released). The player
// makes it, shares it, and clears it first thing in its destructor; Hold
// gives the player with a reference added, or null once it is gone or going.
#pragma once

#include <mutex>

#include "media/api/IRkMediaAssetRequestTarget.h"

class RkPlayerWeakLink {
 public:
  explicit RkPlayerWeakLink(IRkMediaAssetRequestTarget* player) : m_player(player) {}
  RkPlayerWeakLink(const RkPlayerWeakLink&) = delete;
  RkPlayerWeakLink& operator=(const RkPlayerWeakLink&) = delete;

  // The caller releases what it got with ReleaseTarget.
  IRkMediaAssetRequestTarget* Hold() {
    // The lock keeps the destructor's Clear waiting while the count is read,
    // so the player's memory is still there when TryAddRefTarget refuses.
    std::lock_guard lock(m_lock);
    return m_player && m_player->TryAddRefTarget() ? m_player : nullptr;
  }
  void Clear() {
    std::lock_guard lock(m_lock);
    m_player = nullptr;
  }

 private:
  std::mutex m_lock;
  IRkMediaAssetRequestTarget* m_player;
};
