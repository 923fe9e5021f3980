// A container whose items are the contents of an ordered list of fragments;
// notifications from inside a content are routed to its fragment. The stack
// is the same container under its own class name, for stacked fragments.
#pragma once

#include <map>

#include "ui/toolkit/controls/ContainerUI.h"
#include "ui/toolkit/core/UIPtrArray.h"

namespace UiLib {

class WindowFragment;

class CFragmentContainerUI : public CContainerUI {
 public:
  CFragmentContainerUI();
  ~CFragmentContainerUI() override;

  const char16_t* GetClass() const override;
  void* GetInterface(const char16_t* name) override;

  // Each takes the fragment; a null one is ignored.
  virtual void AddFragment(WindowFragment* fragment);
  virtual void AddFragmentAt(WindowFragment* fragment, int index);
  virtual void RemoveFragment(WindowFragment* fragment);
  virtual void RemoveAllFragments();
  // The content shown, or null (no manager, no fragment, already shown or no
  // content). index -1 appends it.
  virtual CControlUI* ShowFragment(WindowFragment* fragment, int index);
  virtual bool HideFragment(WindowFragment* fragment);
  // Runs when a fragment joins the list: shows its content at once here; a
  // pager leaves that to the page selection.
  virtual void OnFragmentAdded(WindowFragment* fragment, int index);

  bool PushFragment(WindowFragment* fragment);
  int GetFragmentCount() const { return fragments_.GetSize(); }
  WindowFragment* GetFragmentAt(int index) const;
  CControlUI* GetContentOf(WindowFragment* fragment) const;
  bool HasFragment(WindowFragment* fragment) const { return GetContentOf(fragment) != nullptr; }

 private:
  CUIPtrArray fragments_{10};
  std::map<WindowFragment*, CControlUI*> shown_;
};

class CFragmentStackUI : public CFragmentContainerUI {
 public:
  const char16_t* GetClass() const override;
  void* GetInterface(const char16_t* name) override;
};

}  // namespace UiLib
