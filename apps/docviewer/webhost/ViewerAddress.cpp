/*
 * Builds the viewer page's address from the launch configuration. The query is split around the
 * file path into a prefix and a suffix, so AddressForFile can later put in another file without
 * needing the configuration again.
 */
#include "apps/docviewer/webhost/ViewerAddress.h"

#include <cstdint>

#include "apps/docviewer/office_view/UrlCodec.h"
#include "support/TextConv.h"

namespace docviewer {

std::string EncodeAddressPath(const std::u16string& path) {
  std::u16string slashed = path;
  for (char16_t& c : slashed) {
    if (c == u'\\') c = u'/';
  }
  return UrlEncode(support::utf16ToUtf8(slashed));
}

ViewerAddress BuildViewerAddress(const LaunchConfig& config, bool batchMode, const std::string& batchQuery) {
  ViewerAddress result;
  result.prefix = std::string(kViewerPage) + "?filepath=";
  result.suffix = "&report_file_path=" + EncodeAddressPath(config.logDir) +
                  "&extract_path=" + EncodeAddressPath(config.loadPath) +
                  "&cache_path=" + EncodeAddressPath(config.cachePath) +
                  "&idkey_id=" + std::to_string(static_cast<uint32_t>(config.reportId)) +
                  "&pagrins_version=" + std::to_string(static_cast<uint32_t>(config.version)) + "&is_url_encode=true";
  // Only the first address differs in batch mode. Prefix and suffix are already filled, so
  // AddressForFile works in both modes.
  if (batchMode) {
    result.address = "vantel://" + batchQuery;
  } else {
    result.address = result.prefix + EncodeAddressPath(config.fileName) + result.suffix +
                     "&lang=" + support::utf16ToUtf8(config.language);
  }
  return result;
}

std::string AddressForFile(const ViewerAddress& address, const std::string& fileText) {
  return address.prefix + EncodeAddressPath(support::utf8ToUtf16(fileText)) + address.suffix;
}

}  // namespace docviewer
