// The skin resource loader: the program's skin files (window markup, theme
// files, images) come from one package stored in the program's own module as
// the resource of type "VQZ" and id 105. A program without that resource, or
// with one that is not a package, has no skin: every load then fails.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/resource/Resource.h"
#include "ui/toolkit/core/ResLoader.h"
#include "ui/toolkit/package/IPackage.h"

namespace Plenko {

class ResLoaderVQZ final : public UiLib::IResLoader {
 public:
  static constexpr uint16_t kResourceId = 105;
  static constexpr char16_t kResourceType[] = u"VQZ";

  // Finds the resource in `instance` (null: the program) and opens the
  // package over its bytes where the module holds them; never fails visibly.
  explicit ResLoaderVQZ(platform::resource::HMODULE instance);

  // True when the file was found and its whole contents are in `buffer`.
  // `path` is relative to the skin root; '/' and '\' and the case of ASCII
  // letters do not matter.
  bool Load(const char16_t* path, UiLib::TResourceBufferUI& buffer) override;

  bool HasPackage() const { return package_ != nullptr; }

 private:
  std::unique_ptr<zp::IPackage> package_;
};

}  // namespace Plenko
