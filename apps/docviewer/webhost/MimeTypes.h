// The MIME type of a served file from its extension, as the browser's own
// table gives it (the lower-cased extension; no match gives false and an
// empty text, and the file is still served).
#pragma once

#include <string>

namespace docviewer {

bool GetMimeTypeForPath(const std::u16string& path, std::u16string& mime);

}  // namespace docviewer
