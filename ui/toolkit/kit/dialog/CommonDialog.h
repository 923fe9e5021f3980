// The UI kit's common dialog: a shadowed window showing one content fragment
// above up to three buttons (primary, cancel, secondary), built from one of
// five markup files by dialog type, reporting the button that closed it.
#pragma once

#include <functional>
#include <map>
#include <string>

#include "ui/toolkit/kit/dialog/DialogFragment.h"
#include "ui/toolkit/kit/dialog/ShadowWnd.h"

namespace UiLib {
class CButtonUI;
class CContainerUI;
class CFragmentStackUI;
}  // namespace UiLib

namespace Plenko {

struct CommonDialogParams {
  UiLib::HWND owner = 0;
  int placement = 0;  // 1: at (x, y); else centred
  bool showInTaskbar = false;
  UiLib::CUIString title;
  UiLib::CUIString secondText;
  bool singleInstance = false;
  int modal = 1;
  int icon = 0;
  std::function<void(bool positive, DialogButtonId button)> onResult;
  int dialogType = 1;
  std::map<DialogButtonId, std::u16string> buttonTexts;
  int x = 0, y = 0, width = 0, height = 0;
};

CommonDialogParams GetDefaultDialogParams();
// The markup file of a dialog type.
const char16_t* DialogSkinFile(int dialogType);

// Null when a single-instance dialog of that fragment is open already (the
// fragment is then deleted) or the window cannot be made.
UiLib::HWND ShowCommonDialog(DialogBaseFragment* fragment, const CommonDialogParams& params);
UiLib::HWND ShowTextDialog(const CommonDialogParams& params);

class CommonDialog : public ShadowWnd, public DialogBaseFragment::IDialogBaseFragmentDelegate {
 public:
  // The theme colour of the dialog's background.
  static constexpr const char16_t* kBackgroundColor = u"BG_3";

  CommonDialog(DialogBaseFragment* fragment, const CommonDialogParams& params);
  ~CommonDialog() override;

  const char16_t* GetWindowClassName() const override { return u"PlenkoDialog"; }
  const char16_t* GetSkinFolder() override { return u""; }
  const char16_t* GetSkinFile() override { return DialogSkinFile(params_.dialogType); }
  const char16_t* GetSecondarySkinFile() override { return u""; }
  UiLib::LRESULT HandleMessage(UiLib::UINT message, UiLib::WPARAM wParam, UiLib::LPARAM lParam) override;
  void InitWindow() override;
  UiLib::LRESULT OnSysCommand(UiLib::UINT message, UiLib::WPARAM wParam, UiLib::LPARAM lParam, bool& handled) override;
  UiLib::LRESULT OnKeyDown(UiLib::UINT message, UiLib::WPARAM wParam, UiLib::LPARAM lParam, bool& handled) override;
  void OnClick(UiLib::TNotifyRecordUI& notification) override;

  void UpdateSize(int width, int height) override;
  void EnableButton(DialogButtonId id, bool enable) override;
  void CloseDialog() override { Close(1); }
  UiLib::CButtonUI* GetButton(DialogButtonId id) override;
  UiLib::HWND GetOwnerWindow() override { return params_.owner; }

  void ButtonClicked(DialogButtonId id);
  const CommonDialogParams& GetParams() const { return params_; }

 private:
  // Only a dialog placed at (x, y) under an owner is held there and closes
  // when a click elsewhere takes the activation away.
  bool pinned() const { return params_.placement == 1 && params_.owner != 0; }
  void applyButtonTexts();

  DialogBaseFragment* fragment_;
  UiLib::CContainerUI* rootLayout_ = nullptr;
  UiLib::CFragmentStackUI* content_ = nullptr;
  UiLib::CButtonUI* buttons_[4] = {};
  CommonDialogParams params_;
  DialogButtonId result_ = kButtonNone;
  bool positive_ = false;
  std::u16string registeredName_;
};

}  // namespace Plenko
