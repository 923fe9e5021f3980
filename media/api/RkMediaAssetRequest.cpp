/*
 * Hands a host's replacement asset to the player on the player's own scheduler. UpdateMediaAsset
 * turns the weak link into a real hold on the player, adds a reference to the asset, and queues a
 * task that makes the call. Both references travel in one shared object and come back when the
 * task is destroyed, so the host may release its asset as soon as the call returns.
 */
#include "media/api/RkMediaAssetRequest.h"

#include <exception>
#include <utility>

#include "media/api/IRkMediaAsset.h"
#include "media/api/RkPlayerWeakLink.h"
#include "media/api/RkScheduledFunction.h"
#include "media/api/RkSdkLog.h"

namespace {

constexpr const char16_t* kAssetRequestTag = u"RkMediaAssetRequest";

// The references one update holds from the host's call until its task ran,
// released however the task ends.
struct AssetUpdateHolds {
  // Takes over the hold on the player that the caller already has, and adds its own reference to
  // the asset. The player must not be null, while a null asset is allowed and is passed on as
  // null.
  AssetUpdateHolds(IRkMediaAssetRequestTarget* player, IRkMediaAsset* asset) : player(player), asset(asset) {
    if (asset) asset->AddRef();
  }
  AssetUpdateHolds(const AssetUpdateHolds&) = delete;
  AssetUpdateHolds& operator=(const AssetUpdateHolds&) = delete;
  // The asset goes back first, while the player is still held.
  ~AssetUpdateHolds() {
    if (asset) asset->Release();
    player->ReleaseTarget();
  }

  IRkMediaAssetRequestTarget* const player;
  IRkMediaAsset* const asset;
};

}  // namespace

RkMediaAssetRequest::RkMediaAssetRequest(std::shared_ptr<RkPlayerWeakLink> player,
                                         std::shared_ptr<pplx::scheduler_interface> scheduler)
    : m_player(std::move(player)), m_scheduler(std::move(scheduler)) {}

RkMediaAssetRequest::~RkMediaAssetRequest() = default;

void RkMediaAssetRequest::UpdateMediaAsset(IRkMediaAsset* asset) {
  constexpr const char16_t* kFunction = u"RkMediaAssetRequest::UpdateMediaAsset";
  IRkMediaAssetRequestTarget* player = m_player ? m_player->Hold() : nullptr;
  if (!player) {
    RK_SDK_LOG(WARNING, kAssetRequestTag, kFunction, u"UpdateMediaAsset, the player is gone, asset=%p",
               static_cast<void*>(asset));
    return;
  }
  // Shared because the holds can't be copied: copies of the task then share one set, and the
  // references are given back once, with the last copy.
  auto holds = std::make_shared<AssetUpdateHolds>(player, asset);
  // The task keeps the scheduler: a queued task is never dropped, so the
  // references it holds always come back.
  rk_lorvex::rkScheduleFunction(m_scheduler, [holds = std::move(holds), scheduler = m_scheduler] {
    // An exception ends here as a log entry, so it does not reach the scheduler that runs the
    // task. The host gets no answer about it.
    try {
      holds->player->UpdateDownloadMediaAsset(holds->asset);
    } catch (const std::exception& error) {
      RK_SDK_LOG(ERROR, kAssetRequestTag, u"RkMediaAssetRequest::UpdateMediaAsset", u"the update threw: %hs",
                 error.what());
    } catch (...) {
      RK_SDK_LOG(ERROR, kAssetRequestTag, u"RkMediaAssetRequest::UpdateMediaAsset", u"the update threw");
    }
  });
}
