// A DRM-protected medium (type 3). GetUrl builds its one-clip description
// anew on every call from the current fields.
#pragma once

#include <map>
#include <string>

#include "media/api/IRkDRMMediaAsset.h"
#include "media/api/RkMediaAsset.h"
#include "media/api/RkWideText.h"

// Keeps the raw media address, DRM type and properties as separate fields, which GetUrl turns into
// one text when asked.
class RkDRMMediaAsset final : public RkMediaAsset<IRkDRMMediaAsset> {
 public:
  RkDRMMediaAsset() : RkMediaAsset(nullptr) {}

  int32_t GetMediaAssetType() override { return 3; }
  const char16_t* GetUrl() override;
  void SetDrmType(int32_t type) override { m_drmType = type; }
  int32_t GetDrmType() override { return m_drmType; }
  void SetDrmProperty(const char16_t* key, const char16_t* value) override;
  const char16_t* GetDrmProperty(const char16_t* key) override;
  void SetMediaUrl(const char16_t* url) override { m_mediaUrl.set(url); }
  const char16_t* GetMediaUrl() override { return m_mediaUrl.get(); }

 private:
  RkWideText m_mediaUrl;
  int32_t m_drmType = 0;
  // Entries are neither replaced nor removed, so a pointer from GetDrmProperty stays valid as long
  // as the asset.
  std::map<std::u16string, std::u16string> m_drmProperties;
  // Backs the pointer GetUrl returns; the next GetUrl call overwrites it.
  std::u16string m_description;
};
