/*
 * Opens a shadowed dialog window around a content fragment and reports how it ended.
 * ShowCommonDialog makes the dialog on the heap, and InitWindow then finds the controls by name,
 * hands the fragment to the content stack, and sizes and places the window. Clicks and Ctrl+Enter
 * meet in ButtonClicked, which stores the result before it asks the fragment whether to close. The
 * destructor passes the stored result to onResult, so the callback runs when the object dies, not
 * when a button is pressed. A process-wide map keyed by fragment name backs the single-instance
 * rule.
 */
#include "ui/toolkit/kit/dialog/CommonDialog.h"

#include "platform/window/WindowConstants.h"
#include "platform/window/WindowGeometry.h"
#include "platform/window/WindowInput.h"
#include "platform/window/WindowTypes.h"
#include "ui/toolkit/builder/FragmentContainerUI.h"
#include "ui/toolkit/controls/ButtonUI.h"
#include "ui/toolkit/controls/ContainerUI.h"

namespace Plenko {

namespace win = platform::window;
using UiLib::CButtonUI;
using UiLib::CControlUI;
using UiLib::LRESULT;

namespace {

// Holds plain pointers and owns nothing: the dialog's constructor adds its entry and its
// destructor takes it out. The function-local static is built on first use.
std::map<std::u16string, CommonDialog*>& singleInstances() {
  static std::map<std::u16string, CommonDialog*> registry;
  return registry;
}

constexpr UiLib::DWORD kDialogStyle = 0x10CF0000;  // WS_VISIBLE | WS_OVERLAPPEDWINDOW
// Extended style bits: showInTaskbar picks one of the first two, and the third is added either
// way.
constexpr UiLib::DWORD kAppWindow = 0x00040000, kToolWindow = 0x00000080, kDialogExtra = 0x00020000;

}  // namespace

CommonDialogParams GetDefaultDialogParams() {
  static const CommonDialogParams defaults;
  return defaults;
}

const char16_t* DialogSkinFile(int dialogType) {
  switch (dialogType) {
    case 1:
    case 2: return u"Plenko/Dialog/ConfirmDialog.xml";
    case 3: return u"Plenko/Dialog/AlertConfirmDialog.xml";
    case 4: return u"Plenko/Dialog/ConfirmExtDialog.xml";
    case 5: return u"Plenko/Dialog/AlertConfirmExtDialog.xml";
    default: return u"Plenko/Dialog/AlertDialog.xml";
  }
}

UiLib::HWND ShowCommonDialog(DialogBaseFragment* fragment, const CommonDialogParams& params) {
  if (!fragment) return 0;
  // Must come before the dialog is constructed, since the constructor writes the map entry for
  // this name. The fragment belongs to this function from the call on, so a refusal has to delete
  // it; no dialog exists yet, so onResult is not called.
  if (params.singleInstance && singleInstances().count(fragment->GetFragmentName().GetData())) {
    delete fragment;
    return 0;
  }
  auto* dialog = new CommonDialog(fragment, params);
  const UiLib::DWORD exStyle = (params.showInTaskbar ? kAppWindow : kToolWindow) | kDialogExtra;
  const UiLib::HWND window = dialog->Create(params.owner, params.title.GetData(), kDialogStyle, exStyle, params.x,
                                            params.y, params.width, params.height);
  if (!window) {
    // The destructor also frees the fragment if InitWindow never found a content stack, and it
    // still calls onResult, with false and kButtonNone if no button was clicked.
    delete dialog;
    return 0;
  }
  if (params.icon != 0) dialog->SetIcon(static_cast<UiLib::UINT>(params.icon));
  dialog->ShowWindow(true, true, params.modal == 1);
  return window;
}

UiLib::HWND ShowTextDialog(const CommonDialogParams& params) {
  return ShowCommonDialog(new DialogTextFragment, params);
}

CommonDialog::CommonDialog(DialogBaseFragment* fragment, const CommonDialogParams& params)
    : ShadowWnd(true), fragment_(fragment), params_(params) {
  fragment_->SetDelegate(this);
  if (params_.singleInstance) {
    // Kept as a copy because the destructor needs the name when the fragment may already be gone.
    registeredName_ = fragment_->GetFragmentName().GetData();
    singleInstances()[registeredName_] = this;
  }
}

CommonDialog::~CommonDialog() {
  if (params_.singleInstance) {
    auto it = singleInstances().find(registeredName_);
    // Erases the entry only if it is this dialog's own; a later dialog built under the same name
    // would have overwritten it.
    if (it != singleInstances().end() && it->second == this) singleInstances().erase(it);
  }
  // A fragment the content stack never took is still ours.
  if (fragment_ && !content_) delete fragment_;
  // Runs after the map entry is gone, so the callback can open a dialog with the same fragment
  // name again.
  if (params_.onResult) params_.onResult(positive_, result_);
}

void CommonDialog::InitWindow() {
  // Controls missing from the markup leave null pointers here, which is why later uses of
  // rootLayout_, content_ and buttons_ test them first.
  rootLayout_ = static_cast<UiLib::CContainerUI*>(
      manager_.FindControlByName(u"dialog_root_layout")
          ? manager_.FindControlByName(u"dialog_root_layout")->GetInterface(u"Container")
          : nullptr);
  CControlUI* content = manager_.FindControlByName(u"dialog_content");
  content_ = content ? static_cast<UiLib::CFragmentStackUI*>(content->GetInterface(u"FragmentStack")) : nullptr;
  for (DialogButtonId id : {kButtonPrimary, kButtonCancel, kButtonSecondary}) {
    const char16_t* name = id == kButtonPrimary  ? u"primary_button"
                           : id == kButtonCancel ? u"cancel_button"
                                                 : u"secondary_button";
    CControlUI* control = manager_.FindControlByName(name);
    buttons_[id] = control ? static_cast<CButtonUI*>(control->GetInterface(u"Button")) : nullptr;
  }
  if (rootLayout_) {
    // The theme decides the dialog's background, whatever the markup says.
    UiLib::ThemeColorValue background;
    background.SetName(kBackgroundColor);
    rootLayout_->SetBkColor(background);
  }
  if (content_) content_->AddFragment(fragment_);
  applyButtonTexts();
  CControlUI* root = manager_.GetRoot();
  // Each axis is decided alone: a wrapping axis sets the root to wrap its content, the other
  // resets the fixed size of the stack and root layout to 0. By default a fragment wraps its
  // height but not its width.
  if (fragment_->IsWrapContentHeight()) {
    if (root) root->SetFixedHeight(CControlUI::kWrapContent);
  } else {
    if (content_) content_->SetFixedHeight(0);
    if (rootLayout_) rootLayout_->SetFixedHeight(0);
  }
  if (fragment_->IsWrapContentWidth()) {
    if (root) root->SetFixedWidth(CControlUI::kWrapContent);
  } else {
    if (content_) content_->SetFixedWidth(0);
    if (rootLayout_) rootLayout_->SetFixedWidth(0);
  }
  FitToRoot();
  if (pinned()) {
    // A pinned dialog takes its size from the parameters instead of its content. Size and position
    // go in two calls, each masking out the other's zeros with SWP_NOMOVE or SWP_NOSIZE.
    win::SetWindowPos(window_, 0, 0, 0, params_.width, params_.height,
                      win::SWP_NOMOVE | win::SWP_NOZORDER | win::SWP_NOACTIVATE);
    win::SetWindowPos(window_, 0, params_.x, params_.y, 0, 0,
                      win::SWP_NOSIZE | win::SWP_NOZORDER | win::SWP_NOACTIVATE);
  } else {
    CenterWindow();
  }
}

void CommonDialog::applyButtonTexts() {
  for (DialogButtonId id : {kButtonPrimary, kButtonCancel, kButtonSecondary}) {
    CButtonUI* button = buttons_[id];
    if (!button) continue;
    auto given = params_.buttonTexts.find(id);
    // An empty text in the parameters counts as not given, so the fragment's own text is used.
    const std::u16string text =
        given != params_.buttonTexts.end() && !given->second.empty() ? given->second : fragment_->GetButtonText(id);
    button->SetText(text.c_str());
  }
}

LRESULT CommonDialog::HandleMessage(UiLib::UINT message, UiLib::WPARAM wParam, UiLib::LPARAM lParam) {
  if (message == win::WM_WINDOWPOSCHANGING && pinned()) {
    // Held at its place by correcting the proposed position, never by a
    // SetWindowPos from inside the change.
    if (auto* pos = reinterpret_cast<win::WINDOWPOS*>(lParam); pos && !(pos->flags & win::SWP_NOMOVE)) {
      pos->x = params_.x;
      pos->y = params_.y;
    }
  } else if (message == win::WM_ACTIVATE && pinned() && (wParam & 0xFFFF) == win::WA_INACTIVE && rootLayout_) {
    // The last mouse point is in client coordinates, while x and y of the parameters are screen
    // coordinates, hence the conversion. Both edges count as inside: with x 100 and width 260, 100
    // to 360 keeps the dialog open.
    UiLib::POINT mouse = manager_.GetLastMousePoint();
    win::ClientToScreen(window_, &mouse);
    const bool inside = mouse.x >= params_.x && mouse.x <= params_.x + params_.width && mouse.y >= params_.y &&
                        mouse.y <= params_.y + params_.height;
    if (!inside) Close(1);
  }
  return ShadowWnd::HandleMessage(message, wParam, lParam);
}

void CommonDialog::OnClick(UiLib::TNotifyRecordUI& notification) {
  // Names other than the three dialog buttons map to kButtonNone, which ButtonClicked ignores; the
  // base then handles the window buttons such as "closebtn".
  if (fragment_ && notification.sender) ButtonClicked(ButtonIdOfName(notification.sender->GetName().GetData()));
  ShadowWnd::OnClick(notification);
}

void CommonDialog::ButtonClicked(DialogButtonId id) {
  if (id == kButtonNone) return;
  // Stored before the fragment is told, so a fragment that calls CloseDialog from OnButtonClicked
  // still gets this button reported. The value stays if the fragment refuses to close.
  result_ = id;
  positive_ = id == kButtonPrimary || id == kButtonSecondary;
  fragment_->OnButtonClicked(id);
  if (fragment_->ShouldCloseOnButton(id)) Close(1);
}

LRESULT CommonDialog::OnKeyDown(UiLib::UINT, UiLib::WPARAM wParam, UiLib::LPARAM, bool& handled) {
  // Key code 13 is Enter, and the high bit of the key state means Ctrl is down. The key stays
  // unhandled, so it is processed further as usual.
  if (wParam == 13 && (win::GetKeyState(win::VK_CONTROL) & 0x8000)) ButtonClicked(kButtonPrimary);
  handled = false;
  return 0;
}

LRESULT CommonDialog::OnSysCommand(UiLib::UINT message, UiLib::WPARAM wParam, UiLib::LPARAM lParam, bool& handled) {
  // The mask ignores the low four bits, which the system uses itself: 0xF032 from a double click
  // on the caption still counts as SC_MAXIMIZE (0xF030).
  if ((wParam & win::SC_MAXIMIZE) == win::SC_MAXIMIZE) return 0;
  if (wParam == win::SC_CLOSE) {
    SendMessage(win::WM_CLOSE, 0);
    return 0;
  }
  if (wParam == win::SC_KEYMENU) return 0;
  return ShadowWnd::OnSysCommand(message, wParam, lParam, handled);
}

void CommonDialog::UpdateSize(int width, int height) {
  // A 0 leaves that dimension open. UpdateSize(400, 0) on a 300 by 160 client area sets the window
  // to 400 by 160 and then fits it to the root; with both values given the fitting and centring
  // are skipped, and with two zeros only they run.
  if (width != 0 || height != 0) {
    UiLib::RECT client{};
    win::GetClientRect(window_, &client);
    int w = client.right - client.left, h = client.bottom - client.top;
    if (width != 0) {
      if (rootLayout_) rootLayout_->SetFixedWidth(width);
      w = width;
    }
    if (height != 0) {
      if (rootLayout_) rootLayout_->SetFixedHeight(height);
      h = height;
    }
    win::SetWindowPos(window_, 0, 0, 0, w, h, win::SWP_NOMOVE | win::SWP_NOZORDER | win::SWP_NOACTIVATE);
    if (width != 0 && height != 0) return;
  }
  if (manager_.GetRoot()) {
    FitToRoot();
    if (params_.placement != 1) CenterWindow();
  }
}

void CommonDialog::EnableButton(DialogButtonId id, bool enable) {
  if (CButtonUI* button = GetButton(id)) button->SetEnabled(enable);
}

CButtonUI* CommonDialog::GetButton(DialogButtonId id) {
  // The range check keeps kButtonNone and stray values away from the array, whose slot 0 stays
  // null.
  return id >= kButtonPrimary && id <= kButtonSecondary ? buttons_[id] : nullptr;
}

}  // namespace Plenko
