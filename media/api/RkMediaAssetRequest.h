// The request the player's download-proxy listener makes on the first
// expired asset and hands to the host with every such report. It holds the
// player only through its weak link: a host may keep the request after the
// player is gone, and then an update does nothing but log.
#pragma once

#include <memory>

#include "media/api/IRkMediaAssetRequest.h"
#include "media/api/RkRoot.h"

class RkPlayerWeakLink;
namespace pplx {
struct scheduler_interface;
}

class RkMediaAssetRequest final : public RkRoot<IRkMediaAssetRequest> {
 public:
  // `scheduler` is the player's API scheduler, where the asset is handed on.
  RkMediaAssetRequest(std::shared_ptr<RkPlayerWeakLink> player, std::shared_ptr<pplx::scheduler_interface> scheduler);

  void UpdateMediaAsset(IRkMediaAsset* asset) override;

 private:
  ~RkMediaAssetRequest() override;

  const std::shared_ptr<RkPlayerWeakLink> m_player;
  const std::shared_ptr<pplx::scheduler_interface> m_scheduler;
};
