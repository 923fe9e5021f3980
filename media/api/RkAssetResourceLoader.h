// The loader a host attaches to an asset to serve its bytes itself. For now
// it keeps the host's listener for the asset to ask about; serving the
// download-proxy library's requests through it joins later.
#pragma once

#include "media/api/IRkAssetResourceLoader.h"
#include "media/api/RkRoot.h"

class RkAssetResourceLoader final : public RkRoot<IRkAssetResourceLoader> {
 public:
  // Kept as given, null included; the host keeps it alive at least as long as the loader.
  explicit RkAssetResourceLoader(IRkAssetResourceLoaderListener* listener) : m_listener(listener) {}

  IRkAssetResourceLoaderListener* GetListener() override { return m_listener; }

 private:
  IRkAssetResourceLoaderListener* const m_listener;
};
