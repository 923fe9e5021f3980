// The web files built into the viewer program: the pages the scheme handler
// serves, each a resource of the program (type RT_HTML for the four pages,
// "BYNARY" for the rest, language 2052) placed there at build time by
// docviewer_embed_viewer_pages (apps/docviewer/CMakeLists.txt).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace docviewer {

inline constexpr const char* kViewerScheme = "vantel://";

struct ViewerResourceRow {
  const char16_t* path;
  uint16_t id;
};

// The 42 rows in path order, as the table keeps them.
const ViewerResourceRow* viewerResourceRows(size_t& count);

// The resource id of a relative path (exact, case-sensitive, forward
// slashes); 0 when the path is not in the table.
uint16_t viewerResourceId(const std::u16string& path);

// RT_HTML (23) for the pages 123, 140, 141 and 154; the rest are "BYNARY".
bool isHtmlResource(uint16_t id);

// The resource's bytes (read-only, as long as the program runs) and size,
// or null when the path is unknown or the program lacks the resource.
const void* LoadEmbeddedResource(const std::u16string& path, const void** data, size_t* size);

}  // namespace docviewer
