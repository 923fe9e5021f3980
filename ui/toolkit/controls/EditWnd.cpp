/*
 * Runs the short life of a native edit window laid over its owner's text area. Init creates it,
 * copies the owner's settings and text into it and gives it the focus; from then on HandleMessage
 * writes changes back into the owner and turns some keys into notifications. Losing the focus
 * posts a close, and the final message clears the owner's pointer and deletes the object. After a
 * detach the owner pointer is null and messages go straight to the base class.
 */
#include "ui/toolkit/controls/EditWnd.h"

#include <vector>

#include "platform/com/AccessibleInterfaces.h"
#include "platform/window/EditControl.h"
#include "platform/window/MessageQueue.h"
#include "platform/window/WindowClasses.h"
#include "platform/window/WindowConstants.h"
#include "platform/window/WindowGeometry.h"
#include "platform/window/WindowInput.h"
#include "platform/window/WindowPainting.h"
#include "ui/toolkit/controls/EditUI.h"
#include "ui/toolkit/manager/WindowManagerUI.h"

namespace UiLib {
namespace {

namespace win = platform::window;
namespace gdi = platform::gdi;

// Notices and colour requests the host window reflects back to the child.
constexpr UINT kReflected = 0x2000;
// Matches the owner's default background value, so an owner that never set a colour gets the
// system's colouring.
constexpr UINT kNoColour = 0xFFFFFFFF;

}  // namespace

// Shrinks the owner's rectangle by its text padding, then centres one line of text vertically.
// With 30 pixels left and a font height of 16, the top moves down by (30 - 16) / 2 = 7 and the
// bottom ends 16 below it. Without a font, or when the line does not fit, the padded rectangle is
// used whole.
RECT CEditWnd::textArea() const {
  const CUIRect padding = owner_->GetTextPadding();
  RECT r = owner_->GetPos();
  r.left += padding.left;
  r.top += padding.top;
  r.right -= padding.right;
  r.bottom -= padding.bottom;
  CWindowManagerUI* manager = owner_->GetManager();
  const TFontRecordUI* font = manager ? manager->GetFontRecord(owner_->GetFont()) : nullptr;
  const int textHeight = font ? int(font->metrics.tmHeight) : 0;
  if (textHeight > 0 && textHeight < r.bottom - r.top) {
    r.top += (r.bottom - r.top - textHeight) / 2;
    r.bottom = r.top + textHeight;
  }
  return r;
}

// The owner must already belong to a manager, whose paint window becomes the parent. owner_ is set
// before anything else because textArea() reads it. If creation fails, the method returns early
// and initialised_ stays false.
void CEditWnd::Init(CEditUI* owner) {
  owner_ = owner;
  CWindowManagerUI* manager = owner->GetManager();
  DWORD style = win::WS_CHILD | win::ES_AUTOHSCROLL;
  if (owner->IsPasswordMode()) style |= win::ES_PASSWORD;
  Create(manager->GetPaintWindow(), style, 0, textArea());
  if (!window_) return;
  HFONT font = manager->GetFont(owner->GetFont());
  if (!font) {
    const TFontRecordUI& fallback = manager->GetDefaultFontInfo();
    font = fallback.font;
  }
  win::SendMessageW(window_, win::WM_SETFONT, reinterpret_cast<WPARAM>(font), 1);
  win::SendMessageW(window_, win::EM_LIMITTEXT, WPARAM(owner->GetMaxChar()), 0);
  if (owner->IsPasswordMode()) win::SendMessageW(window_, win::EM_SETPASSWORDCHAR, owner->GetPasswordChar(), 0);
  // The local copy keeps the buffer alive while WM_SETTEXT reads it.
  const CUIString text = owner->GetText();
  // Setting the text of a single-line edit raises EN_CHANGE. initialised_ is still false here, so
  // that notice is dropped and the owner does not report its own text as a user change.
  win::SendMessageW(window_, win::WM_SETTEXT, 0, LPARAM(text.GetData()));
  // Clears the modified flag, so that the initial text does not count as an edit.
  win::SendMessageW(window_, win::EM_SETMODIFY, 0, 0);
  // Both margins become zero, because textArea() has already applied the owner's padding.
  win::SendMessageW(window_, win::EM_SETMARGINS, win::EC_LEFTMARGIN | win::EC_RIGHTMARGIN, 0);
  win::EnableWindow(window_, owner->IsEnabled());
  win::SendMessageW(window_, win::EM_SETREADONLY, owner->IsReadOnly() ? 1 : 0, 0);
  const win::LONG_PTR styles = win::GetWindowLongPtrW(window_, win::GWL_STYLE);
  win::SetWindowLongPtrW(window_, win::GWL_STYLE, styles | win::LONG_PTR(owner->GetExtraStyles()));
  win::ShowWindow(window_, win::SW_SHOWNOACTIVATE);
  win::SetFocus(window_);
  initialised_ = true;
}

const char16_t* CEditWnd::GetWindowClassName() const { return u"EditWnd"; }

const char16_t* CEditWnd::GetSuperClassName() const { return win::WC_EDITW; }

// Answers a colour request with the text colour set on the device context and a background brush
// as the result. The brush is made once and reused for later requests; it stays owned by this
// object until OnFinalMessage deletes it.
LRESULT CEditWnd::onColourRequest(UINT message, WPARAM wParam, LPARAM lParam) {
  if (owner_->GetNativeEditBkColor().GetColor() == kNoColour) return CWindowWnd::HandleMessage(message, wParam, lParam);
  auto dc = reinterpret_cast<HDC>(wParam);
  gdi::SetBkMode(dc, gdi::TRANSPARENT);
  const uint32_t text = owner_->GetTextColor().GetColor();
  // The owner's colours carry red in the high colour byte while GDI's RGB packs it lowest, so the
  // channels are taken out one by one and alpha is dropped: 0xFF102030 becomes RGB(0x10, 0x20,
  // 0x30).
  gdi::SetTextColor(dc, gdi::RGB(uint8_t(text >> 16), uint8_t(text >> 8), uint8_t(text)));
  if (!brush_) {
    const uint32_t bk = owner_->GetNativeEditBkColor().GetColor();
    brush_ = gdi::CreateSolidBrush(gdi::RGB(uint8_t(bk >> 16), uint8_t(bk >> 8), uint8_t(bk)));
  }
  return reinterpret_cast<LRESULT>(brush_);
}

LRESULT CEditWnd::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  if (!owner_) return CWindowWnd::HandleMessage(message, wParam, lParam);
  CWindowManagerUI* manager = owner_->GetManager();
  switch (message) {
    case win::WM_KILLFOCUS: {
      const LRESULT result = CWindowWnd::HandleMessage(message, wParam, lParam);
      // Posted rather than sent, so the window is destroyed only after this focus change has been
      // fully handled.
      win::PostMessageW(window_, win::WM_CLOSE, 0, 0);
      return result;
    }
    case kReflected + win::WM_COMMAND: {
      const UINT code = win::HIWORD(wParam);
      if (code == win::EN_CHANGE) {
        if (!initialised_) return 0;
        // The reported length leaves out the terminator, hence the extra element: "abc" gives 3
        // and needs a buffer of 4.
        const auto length = win::SendMessageW(window_, win::WM_GETTEXTLENGTH, 0, 0);
        std::vector<char16_t> text(size_t(length) + 1, 0);
        win::SendMessageW(window_, win::WM_GETTEXT, WPARAM(text.size()), LPARAM(text.data()));
        // Stored straight into the field, without going through SetText, and before the
        // notification so that listeners already read the new text.
        owner_->text_ = text.data();
        if (manager) manager->SendNotify(owner_, u"textchanged");
      } else if (code == win::EN_UPDATE) {
        win::InvalidateRect(window_, nullptr, false);
      }
      return 0;
    }
    case win::WM_KEYDOWN:
      if (wParam == WPARAM(win::VK_RETURN)) {
        if (manager) manager->SendNotify(owner_, u"return");
        return 0;
      }
      if (wParam == WPARAM(win::VK_TAB)) {
        if (manager) manager->SendNotify(owner_, u"tab");
        return 0;
      }
      if (wParam == WPARAM(win::VK_BACK)) {
        // Only Backspace with nothing selected at the very start asks for
        // the item to go; anywhere else it edits.
        if (win::SendMessageW(window_, win::EM_GETSEL, 0, 0) == 0) {
          if (manager) manager->SendNotify(owner_, u"favSearchDelItem");
          return 0;
        }
      }
      break;
    case win::WM_CHAR:
      // Handling the Return key press does not stop the character message made from it, and a
      // single-line edit would beep on that character.
      if (wParam == WPARAM(u'\r')) return 0;
      break;
    case win::WM_GETOBJECT:
      // The control's own accessibility object answers for the client area.
      if (int32_t(lParam) == platform::com::OBJID_CLIENT && manager) {
        const int id = owner_->GetAccessibleUniqueId();
        if (id > 0) return win::SendMessageW(manager->GetPaintWindow(), win::WM_GETOBJECT, wParam, LPARAM(id));
      }
      break;
    // Selects the whole text, where the system edit control would select only a word.
    case win::WM_LBUTTONDBLCLK: win::SendMessageW(window_, win::EM_SETSEL, 0, -1); return 0;
    case kReflected + win::WM_CTLCOLOREDIT:
    // Read-only and disabled edit controls ask for their colours with the static message, so both
    // requests share one answer.
    case kReflected + win::WM_CTLCOLORSTATIC: return onColourRequest(message, wParam, lParam);
    default: break;
  }
  return CWindowWnd::HandleMessage(message, wParam, lParam);
}

// Last call on this object, which must have been allocated with new. After a detach there is no
// owner to update, but the brush and the object are still released.
void CEditWnd::OnFinalMessage(HWND) {
  if (owner_) {
    owner_->Invalidate();
    owner_->window_ = nullptr;
  }
  if (brush_) gdi::DeleteObject(brush_);
  delete this;
}

}  // namespace UiLib
