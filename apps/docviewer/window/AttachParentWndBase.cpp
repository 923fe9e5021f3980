/*
 * Keeps a popup window aligned with a parent window by listening to the parent's messages. The
 * constructor installs two filters on the parent's window manager; the first leads to
 * OnParentMessage, which closes the popup when the parent is destroyed and calls FollowParent when
 * the parent's position changes. A derived class supplies the placement through
 * CalcRectFromParent, whose results stay in x_, y_, width_ and height_ between calls.
 */
#include "apps/docviewer/window/AttachParentWndBase.h"

#include "platform/window/DeferWindowPos.h"
#include "platform/window/Window.h"
#include "platform/window/WindowConstants.h"
#include "platform/window/WindowGeometry.h"

namespace pagrin {

namespace win = platform::window;

AttachParentWndBase::AttachParentWndBase(UiLib::CWindowManagerUI* parentManager)
    : ShadowWnd(false), parentManager_(parentManager) {
  if (parentManager_) {
    parentWindow_ = parentManager_->GetPaintWindow();
    // Both filters capture this, and the manager gets only raw pointers to them. They therefore
    // have to come off a living manager before this object goes, which the destructor does.
    firstFilter_ = std::make_unique<ParentMessageFilter>(
        [this](UiLib::UINT m, UiLib::WPARAM w, UiLib::LPARAM l, bool& h) { return OnParentMessage(m, w, l, h); });
    parentManager_->AddControlMessageFilter(firstFilter_.get());
    secondFilter_ = std::make_unique<ParentMessageFilter>(
        [this](UiLib::UINT m, UiLib::WPARAM w, UiLib::LPARAM l, bool& h) { return OnParentMessageAfter(m, w, l, h); });
    parentManager_->AddWindowMessageFilter(secondFilter_.get());
  }
  // Taken once, at construction: the window directly above the parent at that moment. It is 0 if
  // there is no parent or nothing lies above it, and PlaceAboveParent then does nothing.
  aboveParent_ = parentWindow_ ? win::GetWindow(parentWindow_, win::GW_HWNDPREV) : 0;
}

AttachParentWndBase::~AttachParentWndBase() {
  if (parentManager_ && !parentGone_) {
    parentManager_->RemoveControlMessageFilter(firstFilter_.get());
    parentManager_->RemoveWindowMessageFilter(secondFilter_.get());
  }
}

UiLib::LRESULT AttachParentWndBase::HandleMessage(UiLib::UINT message, UiLib::WPARAM wParam, UiLib::LPARAM lParam) {
  // The base class handles the message first, so PlaceAboveParent looks for the shadow window only
  // after the base has finished its own WM_CREATE work.
  const UiLib::LRESULT result = ShadowWnd::HandleMessage(message, wParam, lParam);
  if (message == win::WM_CREATE) PlaceAboveParent();
  return result;
}

UiLib::LRESULT AttachParentWndBase::OnParentMessage(UiLib::UINT message, UiLib::WPARAM, UiLib::LPARAM lParam, bool&) {
  if (message == win::WM_DESTROY) {
    // Set before Close, so that the destructor, whenever it runs, no longer touches a manager that
    // may be gone. OnParentDestroy also runs before Close, giving a derived class its turn first.
    parentGone_ = true;
    OnParentDestroy();
    Close(1);
  } else if (message == win::WM_WINDOWPOSCHANGED) {
    FollowParent(reinterpret_cast<const win::WINDOWPOS*>(lParam));
  }
  return 0;
}

UiLib::LRESULT AttachParentWndBase::OnParentMessageAfter(UiLib::UINT, UiLib::WPARAM, UiLib::LPARAM, bool&) { return 0; }

bool AttachParentWndBase::CalcRectFromParent(int, int, int, int, int*, int*, int*, int*) { return false; }

void AttachParentWndBase::FollowParent(const win::WINDOWPOS* parentPos) {
  if (!win::IsWindow(window_)) return;
  win::RECT parent{};
  if (parentPos) {
    // A minimised or hidden parent hides the popup. parentRect_ is left alone, so a parent that
    // comes back in the same place matches it below and the popup is simply shown again.
    if (win::IsIconic(parentWindow_) || (parentPos->flags & win::SWP_HIDEWINDOW)) {
      win::SetWindowPos(window_, 0, 0, 0, 0, 0, win::SWP_HIDEWINDOW | win::SWP_NOMOVE | win::SWP_NOSIZE);
      return;
    }
    win::GetWindowRect(parentWindow_, &parent);
    // Same rectangle as last time: no new placement is computed, and the popup is shown without
    // taking the focus.
    if (parent.left == parentRect_.left && parent.top == parentRect_.top && parent.right == parentRect_.right &&
        parent.bottom == parentRect_.bottom) {
      win::SetWindowPos(window_, 0, 0, 0, 0, 0,
                        win::SWP_SHOWWINDOW | win::SWP_NOACTIVATE | win::SWP_NOMOVE | win::SWP_NOSIZE);
      return;
    }
    parentRect_ = parent;
    CalcRectFromParent(parent.left, parent.top, parent.right, parent.bottom, &x_, &y_, &width_, &height_);
    // The popup is shown only if this very change shows the parent; a plain move or resize leaves
    // the popup's visibility as it is.
    const UiLib::UINT flags = (parentPos->flags & win::SWP_SHOWWINDOW)
                                  ? win::SWP_SHOWWINDOW | win::SWP_NOACTIVATE | win::SWP_NOZORDER
                                  : win::SWP_NOACTIVATE | win::SWP_NOZORDER;
    win::SetWindowPos(window_, 0, x_, y_, width_, height_, flags);
    return;
  }
  // With no WINDOWPOS, the stored x_ and y_ are added to the parent's corner: parent left 100 and
  // x_ 20 give 120.
  win::GetWindowRect(parentWindow_, &parent);
  win::SetWindowPos(window_, 0, parent.left + x_, parent.top + y_, width_, height_,
                    win::SWP_NOACTIVATE | win::SWP_NOZORDER);
}

// Recomputes the placement even if the parent hasn't moved, for instance after a derived class
// changes what CalcRectFromParent yields. It doesn't update parentRect_ or the popup's visibility.
void AttachParentWndBase::UpdateFromParent() {
  win::RECT parent{};
  win::GetWindowRect(parentWindow_, &parent);
  CalcRectFromParent(parent.left, parent.top, parent.right, parent.bottom, &x_, &y_, &width_, &height_);
  win::SetWindowPos(window_, 0, x_, y_, width_, height_, win::SWP_NOACTIVATE | win::SWP_NOZORDER);
}

void AttachParentWndBase::PlaceAboveParent() {
  if (!aboveParent_) return;
  constexpr UiLib::UINT kFlags = win::SWP_NOOWNERZORDER | win::SWP_NOACTIVATE | win::SWP_NOMOVE | win::SWP_NOSIZE;
  const UiLib::HWND shadow = GetShadowWindow() ? GetShadowWindow()->GetHWND() : 0;
  win::HDWP batch = win::BeginDeferWindowPos(shadow ? 2 : 1);
  if (shadow) {
    // Each window is inserted below the one named, so the order from the top becomes aboveParent_,
    // shadow, popup, parent. DeferWindowPos may return a different handle, so each call must use
    // the latest one.
    batch = win::DeferWindowPos(batch, shadow, aboveParent_, 0, 0, 0, 0, kFlags);
    batch = win::DeferWindowPos(batch, window_, shadow, 0, 0, 0, 0, kFlags);
  } else {
    batch = win::DeferWindowPos(batch, window_, aboveParent_, 0, 0, 0, 0, kFlags);
  }
  win::EndDeferWindowPos(batch);
}

}  // namespace pagrin
