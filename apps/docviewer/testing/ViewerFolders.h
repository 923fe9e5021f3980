// The folders of a viewer run with its page, as the messenger lays them out
// for it under a test's folder, and the configuration switch that names them.
#pragma once

#include <string>
#include <vector>

namespace docviewer::testing {

struct ViewerFolders {
  // The folders under `base`; nothing is made yet.
  explicit ViewerFolders(const std::string& base);

  // Makes the extracted package holding `pageFiles` (the add-on, the
  // converter, the PDF wrapper) and the cache with its "font" folder, where
  // the window's and the cache's bookkeeping files live: the pages or a
  // viewer run before this one make it.
  void make(const std::vector<std::string>& pageFiles) const;

  // The messenger's configuration switch for a viewer on `document`, with
  // the web runtime in `runtimeDir` and the pipe's `channel`.
  std::string configSwitch(const std::string& document, const std::string& runtimeDir,
                           const std::string& channel) const;

  std::string extract;  // the extracted package
  std::string cache;
  std::string work;  // the log's folder
};

}  // namespace docviewer::testing
