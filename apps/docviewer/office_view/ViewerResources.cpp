/*
 * Finds a built-in web file by its relative path: a binary search in a compiled-in table gives the
 * id, the id decides the resource type, and both together find the bytes in the running program.
 */
#include "apps/docviewer/office_view/ViewerResources.h"

#include <algorithm>
#include <iterator>

#include "platform/resource/Resource.h"

namespace docviewer {

namespace {

constexpr ViewerResourceRow kRows[] = {
#include "apps/docviewer/office_view/ViewerResourceTable.inc"
};

constexpr uint16_t kHtmlType = 23;  // RT_HTML
constexpr char16_t kBinaryType[] = u"BYNARY";

}  // namespace

const ViewerResourceRow* viewerResourceRows(size_t& count) {
  count = std::size(kRows);
  return kRows;
}

uint16_t viewerResourceId(const std::u16string& path) {
  const auto* end = std::end(kRows);
  // Needs the rows sorted by UTF-16 code unit, or present paths can be missed. The search stops at
  // the first row not below the path, hence the equality test after it.
  const auto* row = std::lower_bound(
      std::begin(kRows), end, path,
      [](const ViewerResourceRow& r, const std::u16string& p) { return std::u16string_view(r.path) < p; });
  return row != end && std::u16string_view(row->path) == path ? row->id : 0;
}

bool isHtmlResource(uint16_t id) { return id == 123 || id == 140 || id == 141 || id == 154; }

const void* LoadEmbeddedResource(const std::u16string& path, const void** data, size_t* size) {
  using namespace platform::resource;
  const uint16_t id = viewerResourceId(path);
  if (id == 0) return nullptr;
  const char16_t* type = isHtmlResource(id) ? MAKEINTRESOURCEW(kHtmlType) : kBinaryType;
  // The program's own resources (a null module is the running program).
  HMODULE module{};
  HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(id), type);
  if (!found) return nullptr;
  HGLOBAL loaded = LoadResource(module, found);
  const uint32_t bytes = SizeofResource(module, found);
  const void* locked = LockResource(loaded);
  // An empty resource counts as missing. On every failure `data` and `size` keep what the caller
  // had in them.
  if (bytes == 0 || !locked) return nullptr;
  if (data) *data = locked;
  if (size) *size = bytes;
  return locked;
}

}  // namespace docviewer
