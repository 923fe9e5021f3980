#include "apps/player/host/LoaderCallbackKeeper.h"

#include <utility>

#include "media/api/IRkAssetResourceLoader.h"
#include "media/api/IRkAssetResourceLoaderListener.h"

namespace player_host {

LoaderCallbackKeeper::~LoaderCallbackKeeper() {
  sweep();
  // A loader that outlives the manager may still call its listener: keep
  // the listener (and the reference) until the process ends.
  static auto* outliving = new std::vector<Retired>();
  for (Retired& r : m_retired) outliving->push_back(std::move(r));
}

void LoaderCallbackKeeper::retire(IRkAssetResourceLoader* loader,
                                  std::shared_ptr<IRkAssetResourceLoaderListener> listener) {
  if (loader) m_retired.push_back({loader, std::move(listener)});
  sweep();
}

void LoaderCallbackKeeper::sweep() {
  for (auto it = m_retired.begin(); it != m_retired.end();) {
    // With the keeper's reference and this probe the only ones, nobody else
    // can reach the loader any more: it goes, and its listener after it.
    if (it->loader->AddRef() == 2) {
      it->loader->Release();
      it->loader->Release();
      it = m_retired.erase(it);
    } else {
      it->loader->Release();
      ++it;
    }
  }
}

}  // namespace player_host
