/*
 * Implements a button that stays selected, either toggling alone or as one choice out of a named
 * group. The window manager holds the group lists, so an option registers when it has both a name
 * and a manager, and leaves when the name changes or it is destroyed. State changes run through
 * Selected, which switches the other members off before it notifies. Painting then picks images,
 * fill and text colour from the selected state.
 */
#include "ui/toolkit/controls/ListAttributeValues.h"
#include "ui/toolkit/controls/OptionUI.h"

#include "ui/toolkit/core/UIPtrArray.h"
#include "ui/toolkit/manager/AxNodeData.h"
#include "ui/toolkit/manager/WindowManagerUI.h"
#include "ui/toolkit/render/RenderKitUI.h"

namespace UiLib {
namespace {

constexpr int kOptionStateChanged = 27;

}  // namespace

// The manager's group list refers to this object, so the entry has to go before the object does.
COptionUI::~COptionUI() {
  if (!group_.IsEmpty() && manager_) manager_->RemoveOptionGroup(group_.GetData(), this);
}

const char16_t* COptionUI::GetClass() const { return u"OptionUI"; }

void* COptionUI::GetInterface(const char16_t* name) {
  if (SameText(name, u"Option")) return this;
  return CButtonUI::GetInterface(name);
}

void COptionUI::SetManager(CWindowManagerUI* manager, CControlUI* parent, bool init) {
  CControlUI::SetManager(manager, parent, init);
  // A group name set before there was a manager has only been stored; this is where it gets
  // registered.
  if (init && !group_.IsEmpty() && manager_) manager_->AddOptionGroup(group_.GetData(), this);
}

void COptionUI::SetGroup(const char16_t* name) {
  if (!name) {
    if (group_.IsEmpty()) return;
    if (manager_) manager_->RemoveOptionGroup(group_.GetData(), this);
    group_.Empty();
    return;
  }
  if (group_ == name) return;
  // The old group is left while group_ still holds its name, because the manager finds the list by
  // that name.
  if (!group_.IsEmpty() && manager_) manager_->RemoveOptionGroup(group_.GetData(), this);
  group_ = name;
  if (!group_.IsEmpty() && manager_) manager_->AddOptionGroup(group_.GetData(), this);
}

void COptionUI::Selected(bool selected) {
  // Stops repeated calls: a handler that selects this option again during the loop below returns
  // here, since selected_ is already set.
  if (selected == selected_) return;
  selected_ = selected;
  state_ = selected ? state_ | kSelected : state_ & ~kSelected;
  if (manager_) {
    if (group_.IsEmpty()) {
      manager_->SendNotify(this, u"selectchanged");
    } else if (selected_) {
      if (CUIPtrArray* members = manager_->GetOptionGroup(group_.GetData())) {
        // A copy: an unselected member's handlers may change the group.
        const CUIPtrArray others(*members);
        for (int i = 0; i < others.GetSize(); ++i) {
          auto* member = static_cast<CControlUI*>(others[i]);
          auto* other = member ? static_cast<COptionUI*>(member->GetInterface(u"Option")) : nullptr;
          // A member switched off this way sends no selectchanged, as it has a group and is not
          // selected, but it still raises the accessibility event and repaints.
          if (other && other != this) other->Selected(false);
        }
      }
      manager_->SendNotify(this, u"selectchanged");
    }
    RaiseAccessibilityEvent(kOptionStateChanged);
  }
  Invalidate();
}

bool COptionUI::Activate() {
  if (!CButtonUI::Activate()) return false;
  // A grouped option can only be switched on by activation, so activating the chosen one changes
  // nothing; a lone option toggles.
  Selected(group_.IsEmpty() ? !selected_ : true);
  return true;
}

void COptionUI::GetAccessibleNodeData(AxNodeData* data) {
  CButtonUI::GetAccessibleNodeData(data);
  data->role = kAxRoleCheckButton;
  if (selected_) data->SetStateBit(kAxStateChecked);
}

void COptionUI::SetEnabled(bool enabled) {
  CControlUI::SetEnabled(enabled);
  // Drops passing states such as hot and pushed when disabled but keeps the selected bit, which
  // PaintText reads.
  if (!IsEnabled()) state_ = selected_ ? kSelected : 0;
}

void COptionUI::DoEvent(TEventRecordUI& event) {
  // Return is swallowed here, so it does not reach the button's own key handling.
  if (event.type == kEventKeyDown && IsKeyboardEnabled() && event.key == kKeyReturn) return;
  CButtonUI::DoEvent(event);
}

void COptionUI::SetAttribute(const char16_t* name, const char16_t* value) {
  if (!name || !value) return;
  const CUIString key(name);
  CUIString lower(name);
  // The lower-case copy serves selectedpushedimage alone, which is accepted in any case; the other
  // names must match exactly.
  lower.MakeLower();
  if (key == u"group") {
    SetGroup(value);
  } else if (key == u"selected") {
    Selected(CUIString(u"true") == value);
  } else if (key == u"selectedimage") {
    selectedImage_ = value;
    Invalidate();
  } else if (key == u"selectedhotimage") {
    selectedHotImage_ = value;
    Invalidate();
  } else if (lower == u"selectedpushedimage") {
    selectedPushedImage_ = value;
    Invalidate();
  } else if (key == u"foreimage") {
    optionForeImage_ = value;
    Invalidate();
  } else if (key == u"selectedbkcolor") {
    selectedBkColor_ = ParseColorValue(value);
  } else if (key == u"selectedtextcolor") {
    selectedTextColor_ = ParseColorValue(value);
  } else {
    CButtonUI::SetAttribute(name, value);
  }
}

// An image that fails to draw is emptied and not tried again. After a failed selected-hot image,
// the next paint finds it empty and goes on to the selected image.
bool COptionUI::drawOrClear(HDC dc, CUIString& image) {
  if (image.IsEmpty()) return false;
  if (DrawImage(dc, image.GetData())) return true;
  image.Empty();
  return false;
}

void COptionUI::PaintStatusImage(HDC dc) {
  // Cleared first, so the button's painting called below does not see a pushed state.
  state_ &= ~kPushed;
  if ((state_ & kHot) && selected_ && !selectedHotImage_.IsEmpty()) {
    if (!drawOrClear(dc, selectedHotImage_)) CButtonUI::PaintStatusImage(dc);
  } else if (selected_) {
    if (!selectedImage_.IsEmpty()) {
      if (!drawOrClear(dc, selectedImage_)) CButtonUI::PaintStatusImage(dc);
    } else if (selectedBkColor_.IsSet()) {
      CRenderKitUI::FillColor(dc, item_, AdjustColor(selectedBkColor_.GetColor()), manager_);
      return;
    } else {
      CButtonUI::PaintStatusImage(dc);
    }
  } else {
    CButtonUI::PaintStatusImage(dc);
  }
  drawOrClear(dc, optionForeImage_);
}

void COptionUI::PaintText(HDC dc) {
  if (!(state_ & kSelected)) {
    CButtonUI::PaintText(dc);
    return;
  }
  if (!manager_) return;
  const CUIString text = GetText();
  if (text.IsEmpty()) return;
  // Unset colours are filled from the manager's defaults on first use and kept in the control from
  // then on.
  if (!textColor_.IsSet()) textColor_ = manager_->GetDefaultFontColor();
  if (!disabledTextColor_.IsSet()) disabledTextColor_ = manager_->GetDefaultDisabledColor();
  uint32_t colour = selectedTextColor_.IsSet() ? selectedTextColor_.GetColor() : textColor_.GetColor();
  // Disabled overrides the selected colour, so it is tested last.
  if (!IsEnabled()) colour = disabledTextColor_.GetColor();
  RECT rect{item_.left + textPadding_.left, item_.top + textPadding_.top, item_.right - textPadding_.right,
            item_.bottom - textPadding_.bottom};
  if (showHtml_) {
    int links = 0;
    CRenderKitUI::DrawRichText(dc, manager_, rect, text.GetData(), colour, nullptr, nullptr, links,
                               textStyle_ | CLabelUI::kSingleLine);
  } else {
    CRenderKitUI::DrawPlainText(dc, manager_, rect, text.GetData(), colour, font_, textStyle_ | CLabelUI::kSingleLine);
  }
}

const char16_t* CCheckBoxUI::GetClass() const { return u"CheckBoxUI"; }

void CCheckBoxUI::GetAccessibleNodeData(AxNodeData* data) { COptionUI::GetAccessibleNodeData(data); }

}  // namespace UiLib
