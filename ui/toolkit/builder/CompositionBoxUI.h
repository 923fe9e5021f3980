// A container that can build its own content from markup: a derived box
// names a skin markup file and
// the box holds what it builds as one of its items. This class names none,
// so it is a plain container whose children come from its element.
#pragma once

#include <memory>
#include <utility>

#include "ui/toolkit/builder/MarkupBuildContext.h"
#include "ui/toolkit/controls/ContainerUI.h"
#include "ui/toolkit/core/UIString.h"

namespace UiLib {

class CCompositionBoxUI : public CContainerUI {
 public:
  const char16_t* GetClass() const override;
  void* GetInterface(const char16_t* name) override;
  void DoInit() override;

  virtual CUIString GetCompositionMarkup();
  // After new content was added.
  virtual void OnContentBuilt();

  // Replaces the built content with a fresh build; false (the old content
  // gone) when nothing was built, false and unchanged without markup.
  bool BuildContent(CWindowManagerUI* manager);
  CControlUI* GetContent() const { return content_; }
  // Where the box was written, set by the builder that made it: its content
  // is built one level further in, within that build's budget, and not at
  // all when its file is already being built on the way here. Without it
  // the content is a build of its own.
  void SetBuildContext(std::shared_ptr<const MarkupBuildContext> context) { context_ = std::move(context); }

 private:
  CUIString markup_;
  CControlUI* content_ = nullptr;  // one of the items
  std::shared_ptr<const MarkupBuildContext> context_;
};

}  // namespace UiLib
