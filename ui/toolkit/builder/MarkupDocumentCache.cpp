#include "ui/toolkit/builder/MarkupDocumentCache.h"

#include "ui/toolkit/builder/BuilderDiagnostics.h"
#include "ui/toolkit/core/ResourceBuffer.h"
#include "ui/toolkit/core/SkinResource.h"

namespace UiLib {

std::shared_ptr<CMarkupDocumentUI> MarkupDocumentCache::Get(const char16_t* path, Notes*& notes) {
  const std::u16string_view name(path ? path : u"");
  auto found = files_.find(name);
  if (found == files_.end()) found = files_.emplace(std::u16string(name), File()).first;
  File& file = found->second;
  notes = &file.notes;
  if (file.document || !file.notes.failure.empty()) return file.document;
  TResourceBufferUI* buffer = LoadSkinResource(path, true);
  if (!buffer || buffer->GetSize() == 0) {
    file.notes.failure = "not in the skin, or empty";
    return nullptr;
  }
  const size_t bytes = buffer->GetSize();
  auto document = std::make_shared<CMarkupDocumentUI>();
  if (!document->ParseUtf8(buffer->GetData(), bytes)) {
    file.notes.failure = BuilderDiagnosticText(document->GetLastErrorMessage()) + " at \"" +
                         BuilderDiagnosticText(document->GetLastErrorLocation()) + "\"";
    return nullptr;
  }
  if (bytes <= kMaxKeptBytes - keptBytes_) {
    keptBytes_ += bytes;
    file.document = document;
  }
  return document;
}

}  // namespace UiLib
