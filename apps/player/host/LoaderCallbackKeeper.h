// Keeps the listeners of asset resource loaders alive for as long as their
// loaders live. The SDK's loader holds its listener without a reference and
// may still call it after the player manager has moved on (another source,
// a destroyed player), so a listener the manager lets go of is freed only
// once the manager's reference is the last one on its loader.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

class IRkAssetResourceLoader;
class IRkAssetResourceLoaderListener;

namespace player_host {

class LoaderCallbackKeeper {
 public:
  LoaderCallbackKeeper() = default;
  // Loaders still held elsewhere keep their listeners for the rest of the process.
  ~LoaderCallbackKeeper();
  LoaderCallbackKeeper(const LoaderCallbackKeeper&) = delete;
  LoaderCallbackKeeper& operator=(const LoaderCallbackKeeper&) = delete;

  // The manager lets go of `loader` (its one reference passes to the keeper)
  // and of `listener`; both are freed at this or a later sweep.
  void retire(IRkAssetResourceLoader* loader, std::shared_ptr<IRkAssetResourceLoaderListener> listener);
  // Frees the pairs whose loader nobody else holds any more.
  void sweep();
  // Pairs still waiting.
  size_t waiting() const { return m_retired.size(); }

 private:
  struct Retired {
    IRkAssetResourceLoader* loader;
    std::shared_ptr<IRkAssetResourceLoaderListener> listener;
  };
  std::vector<Retired> m_retired;
};

}  // namespace player_host
