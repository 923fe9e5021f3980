// A container that shows one page at a time: the current page fills the
// content area and every other page is hidden. Adding, inserting and
// removing pages keep the current index on the page it named.
#pragma once

#include "ui/toolkit/controls/ContainerUI.h"

namespace UiLib {

class CTabLayoutUI : public CContainerUI {
 public:
  const char16_t* GetClass() const override;
  void* GetInterface(const char16_t* name) override;
  void SetPos(RECT rect) override;
  void SetAttribute(const char16_t* name, const char16_t* value) override;

  bool Add(CControlUI* control) override;
  bool AddAt(CControlUI* control, int index) override;
  bool Remove(CControlUI* control) override;
  void RemoveAll() override;

  int GetCurSel() const { return current_; }
  // Shows the page at `index` (the focus flag is accepted for callers; the
  // shown page always takes focus). Sends "tabselect" when the page changes.
  virtual bool SelectItem(int index, bool takeFocus = false);
  bool SelectItem(CControlUI* page, bool takeFocus = false);

 private:
  int current_ = -1;
};

}  // namespace UiLib
