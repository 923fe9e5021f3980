// The content of a common dialog: a window fragment that names its buttons'
// texts, says which buttons close the dialog and how it wants to be sized,
// and may ask its dialog to resize, enable buttons or close.
#pragma once

#include "ui/toolkit/builder/WindowFragment.h"
#include "ui/toolkit/core/UISize.h"
#include "ui/toolkit/manager/PlatformTypes.h"

namespace UiLib {
class CButtonUI;
}

namespace Plenko {

enum DialogButtonId : int { kButtonNone = 0, kButtonPrimary = 1, kButtonCancel = 2, kButtonSecondary = 3 };

// "primary_button" 1, "cancel_button" 2, "secondary_button" 3, else 0.
DialogButtonId ButtonIdOfName(const char16_t* name);

class DialogBaseFragment : public UiLib::WindowFragment {
 public:
  class IDialogBaseFragmentDelegate {
   public:
    virtual void UpdateSize(int width, int height) = 0;
    virtual void EnableButton(DialogButtonId id, bool enable) = 0;
    virtual void CloseDialog() = 0;
    virtual UiLib::CButtonUI* GetButton(DialogButtonId id) = 0;
    virtual UiLib::HWND GetOwnerWindow() = 0;

   protected:
    ~IDialogBaseFragmentDelegate() = default;
  };

  virtual UiLib::CUIString GetFragmentName() { return UiLib::CUIString(); }
  virtual void OnButtonClicked(DialogButtonId id) { (void)id; }
  virtual bool ShouldCloseOnButton(DialogButtonId id) {
    (void)id;
    return true;
  }
  virtual std::u16string GetButtonText(DialogButtonId id) {
    (void)id;
    return std::u16string();
  }
  virtual bool IsWrapContentHeight() { return true; }
  virtual bool IsWrapContentWidth() { return false; }
  virtual UiLib::CUISize GetPreferredSize();

  void SetDelegate(IDialogBaseFragmentDelegate* delegate) { delegate_ = delegate; }
  IDialogBaseFragmentDelegate* GetDelegate() const { return delegate_; }

 private:
  IDialogBaseFragmentDelegate* delegate_ = nullptr;
};

// The kit's text content.
class DialogTextFragment : public DialogBaseFragment {
 public:
  UiLib::CUIString GetFragmentName() override { return UiLib::CUIString(u"DialogTextFragment"); }
  UiLib::CUIString GetSkinFile() override { return UiLib::CUIString(u"Plenko/Dialog/PlenkoDialogText.xml"); }
  UiLib::CUISize GetPreferredSize() override;
};

}  // namespace Plenko
