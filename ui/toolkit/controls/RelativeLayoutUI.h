// Places each item on its own inside the inner rectangle by its layout
// gravity and padding; items may overlap and are never scrolled.
#pragma once

#include "ui/toolkit/controls/ContainerUI.h"

namespace UiLib {

class CRelativeLayoutUI : public CContainerUI {
 public:
  const char16_t* GetClass() const override;
  void* GetInterface(const char16_t* name) override;
  void SetPos(RECT rect) override;
};

}  // namespace UiLib
