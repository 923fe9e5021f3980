// What a media asset request reaches of its player, which implements it.
#pragma once

class IRkMediaAsset;

class IRkMediaAssetRequestTarget {
 public:
  // Takes a reference on the player and answers true, unless its count
  // already reached zero: a player being destroyed is never brought back.
  virtual bool TryAddRefTarget() = 0;
  virtual void ReleaseTarget() = 0;
  // Hands the renewed asset (may be null) to the player's download proxy.
  virtual void UpdateDownloadMediaAsset(IRkMediaAsset* asset) = 0;

 protected:
  ~IRkMediaAssetRequestTarget() = default;
};
