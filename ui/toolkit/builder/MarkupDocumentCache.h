// The markup files of one build, each read from the skin and parsed once: an
// include with a count, or a file included from many places, builds every
// pass from the same parsed document. Documents are kept up to
// kMaxKeptBytes of markup in all; a file past that is read and parsed again
// at each use, so that a skin of many large files cannot pile them all up.
// What a build reads to parse is bounded too, at kMaxParsedBytes over all its
// files and nested builds: a large file that cannot be kept and is used again
// and again (included in itself, say) would otherwise be parsed thousands of
// times.
#pragma once

#include <cstddef>
#include <memory>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "ui/toolkit/builder/MarkupBuildContext.h"
#include "ui/toolkit/markup/MarkupDocument.h"

namespace UiLib {

class MarkupDocumentCache {
 public:
  static constexpr size_t kMaxKeptBytes = 4 * CMarkupDocumentUI::kMaxMarkupBytes;
  // Twice what can be kept: a build whose files can all be kept reads each
  // of them once, well within it, and one of larger files still has room to
  // read each of them a few times.
  static constexpr size_t kMaxParsedBytes = 2 * kMaxKeptBytes;

  // What the build learnt of one file.
  struct Notes {
    std::string failure;         // why it has no document; empty when it has one
    bool failureTold = false;    // the failure went to the diagnostic sink
    bool noControlTold = false;  // so did "builds no control"
  };

  MarkupDocumentCache() = default;
  MarkupDocumentCache(const MarkupDocumentCache&) = delete;
  MarkupDocumentCache& operator=(const MarkupDocumentCache&) = delete;

  // The parsed document of the skin file `path` (read at the current DPI
  // scale only, as markup is), or null when the skin has no such file, it is
  // empty or it does not parse; `notes` then say why. Null as well, with no
  // failure in `notes` (the file is not at fault), when the file is not
  // parsed yet and the build has read kMaxParsedBytes of markup to parse
  // (`budget.markupBytes`, which each read adds to). The caller's reference
  // keeps a document that is not kept here alive for its use.
  std::shared_ptr<CMarkupDocumentUI> Get(const char16_t* path, MarkupBuildContext::Budget& budget, Notes*& notes);

 private:
  struct File {
    std::shared_ptr<CMarkupDocumentUI> document;  // null until read, or when not kept
    Notes notes;
  };

  // Found by the name as the markup holds it, with no string made per pass.
  struct NameHash {
    using is_transparent = void;
    size_t operator()(std::u16string_view name) const { return std::hash<std::u16string_view>()(name); }
  };
  std::unordered_map<std::u16string, File, NameHash, std::equal_to<>> files_;
  size_t keptBytes_ = 0;
};

}  // namespace UiLib
