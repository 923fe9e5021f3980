// The address of the viewer page on the viewer's own scheme, made from the
// launch configuration: the document and the folders go in encoded (slashes
// for backslashes, then the URL encoding of the utilities), the report id and
// version as unsigned decimals, the language as it stands.
#pragma once

#include <string>

#include "apps/docviewer/office_view/LaunchConfig.h"

namespace docviewer {

inline constexpr char kViewerPage[] = "vantel://PagrinViewer/PagrinViewer/viewer.html";

struct ViewerAddress {
  std::string address;  // what the web view loads first
  std::string prefix;   // page + "?filepath=": another file's address starts so
  std::string suffix;   // the query after the file path, without the language
};

// In batch mode the address is "vantel://" + the batch query as given.
ViewerAddress BuildViewerAddress(const LaunchConfig& config, bool batchMode, const std::string& batchQuery);

// A path as it goes into the address: backslashes as slashes, URL-encoded.
std::string EncodeAddressPath(const std::u16string& path);

// The address of another file: prefix + the file text encoded as the first
// address encodes its file path + suffix.
std::string AddressForFile(const ViewerAddress& address, const std::string& fileText);

}  // namespace docviewer
