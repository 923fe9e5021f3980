// A container whose content is another markup file, built each time the
// container is initialised. It answers as a plain control, not a container.
#pragma once

#include <memory>
#include <utility>

#include "ui/toolkit/builder/MarkupBuildContext.h"
#include "ui/toolkit/controls/ContainerUI.h"

namespace UiLib {

class CChildLayoutUI : public CContainerUI {
 public:
  const char16_t* GetClass() const override;
  void* GetInterface(const char16_t* name) override;
  void Init() override;
  void SetAttribute(const char16_t* name, const char16_t* value) override;

  // Taken at the next initialisation.
  void SetChildLayoutXML(const char16_t* file) { file_ = file; }
  const CUIString& GetChildLayoutXML() const { return file_; }
  // Where the layout was written, set by the builder that made it: its file
  // is built one level further in, within that build's budget, and not at
  // all when it is already being built on the way here. Without it the file
  // is a build of its own.
  void SetBuildContext(std::shared_ptr<const MarkupBuildContext> context) { context_ = std::move(context); }

 private:
  CUIString file_;
  std::shared_ptr<const MarkupBuildContext> context_;
};

}  // namespace UiLib
