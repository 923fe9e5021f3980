// A container whose content is another markup file, built each time the
// container is initialised. It answers as a plain control, not a container.
#pragma once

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

 private:
  CUIString file_;
};

}  // namespace UiLib
