// A fragment container that shows one fragment page at a time. A page's
// content is made the first time the page is selected and kept after.
#pragma once

#include "ui/toolkit/builder/FragmentContainerUI.h"

namespace UiLib {

class ITabPager {
 public:
  virtual bool SelectPage(int index, bool takeFocus = false) = 0;

 protected:
  ~ITabPager() = default;
};

class CFragmentPagerUI : public CFragmentContainerUI, public ITabPager {
 public:
  void* GetInterface(const char16_t* name) override;
  void DoInit() override {}
  void SetAttribute(const char16_t* name, const char16_t* value) override;
  void OnFragmentAdded(WindowFragment*, int) override {}

  // The current index takes `index` even when no page is there to show.
  bool SelectPage(int index, bool takeFocus = false) override;
  int GetCurSel() const { return current_; }

 private:
  int current_ = -1;
};

}  // namespace UiLib
