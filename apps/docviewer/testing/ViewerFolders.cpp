/*
 * Derives a run's folders from one base path, fills them and writes the launch configuration that
 * names them.
 */
#include "apps/docviewer/testing/ViewerFolders.h"

#include <filesystem>

namespace docviewer::testing {

ViewerFolders::ViewerFolders(const std::string& base)
    : extract(base + "/extract"), cache(base + "/cache"), work(base + "/work") {}

// Leaves the work folder unmade. copy_file throws when the target exists, so each file name can be
// copied only once per base.
void ViewerFolders::make(const std::vector<std::string>& pageFiles) const {
  std::filesystem::create_directories(extract);
  std::filesystem::create_directories(cache + "/font");
  for (const std::string& file : pageFiles)
    std::filesystem::copy_file(file, extract + "/" + std::filesystem::path(file).filename().string());
}

std::string ViewerFolders::configSwitch(const std::string& document, const std::string& runtimeDir,
                                        const std::string& channel) const {
  // The nested quotes are escaped once, so the outer parse yields plain JSON text. Values go in
  // unescaped and must hold no quotes or backslashes.
  return "--applet_init_config={\"fileName\":\"" + document + "\",\"logDir\":\"" + work + "/\",\"corvanePath\":\"" +
         runtimeDir + "\",\"language\":\"en\",\"launchScene\":2,\"appId\":\"" + channel +
         "\",\"jsonString\":\"{\\\"loadPath\\\":\\\"" + extract + "\\\",\\\"cachePath\\\":\\\"" + cache + "\\\"}\"}";
}

}  // namespace docviewer::testing
