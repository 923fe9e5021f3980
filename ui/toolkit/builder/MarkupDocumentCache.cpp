#include "ui/toolkit/builder/MarkupDocumentCache.h"

#include <algorithm>

#include "ui/toolkit/builder/BuilderDiagnostics.h"
#include "ui/toolkit/core/ResourceBuffer.h"
#include "ui/toolkit/core/SkinResource.h"

namespace UiLib {

std::shared_ptr<CMarkupDocumentUI> MarkupDocumentCache::Get(const char16_t* path, MarkupBuildContext::Budget& budget,
                                                            Notes*& notes) {
  const std::u16string_view name(path ? path : u"");
  auto found = files_.find(name);
  if (found == files_.end()) found = files_.emplace(std::u16string(name), File()).first;
  File& file = found->second;
  notes = &file.notes;
  if (file.document || !file.notes.failure.empty()) return file.document;
  // The size of a file is known once it is read, so the limit stops the
  // reads after the one that reached it; that one is parsed as it would
  // have been, and fails as it would have (past the parser's cap, say).
  if (budget.markupBytes >= kMaxParsedBytes) return nullptr;
  TResourceBufferUI* buffer = LoadSkinResource(path, true);
  if (!buffer || buffer->GetSize() == 0) {
    file.notes.failure = "not in the skin, or empty";
    return nullptr;
  }
  const size_t bytes = buffer->GetSize();
  budget.markupBytes += std::min(bytes, kMaxParsedBytes - budget.markupBytes);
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
