/*
 * Turns the colour and size types, set by attributes or by direct calls, into theme text colours
 * and a re-applied style. Both setters store the type through the base class first and then act on
 * it; other attributes pass on to the plain button.
 */
#include "ui/toolkit/kit/controls/SecondaryButton.h"

namespace Plenko {

using UiLib::CUIString;

const char16_t* SecondaryButton::GetClass() const { return u"SecondaryButton"; }

void* SecondaryButton::GetInterface(const char16_t* name) {
  const CUIString key(name);
  if (key == u"SecondaryButton" || key == u"CommonButton") return this;
  return CButtonUI::GetInterface(name);
}

const char16_t* SecondaryButton::GetDefaultStyleName() const { return kStyleName; }

void SecondaryButton::SetAttribute(const char16_t* name, const char16_t* value) {
  const CUIString key(name);
  if (key == u"colortype") {
    const CUIString v(value);
    // Unknown words, and other spellings such as "Red", fall back to type 1.
    SetColorType(v == u"black" ? 2 : v == u"red" ? 3 : 1);
  } else if (key == u"sizetype") {
    SetSizeType(CUIString(value) == u"big" ? 2 : 1);
  } else {
    CButtonUI::SetAttribute(name, value);
  }
}

void SecondaryButton::SetColorType(int type) {
  CommonButton::SetColorType(type);
  if (!AppliesColorType()) return;
  const char16_t* text = nullptr;
  const char16_t* disabled = nullptr;
  switch (type) {
    case 1: text = u"Text_4", disabled = u"Text_2"; break;
    case 2: text = disabled = u"Text_1"; break;
    case 3: text = disabled = u"Text_5"; break;
    // A type outside 1 to 3 is stored but leaves both text colours as they were.
    default: return;
  }
  UiLib::ThemeColorValue colour, disabledColour;
  colour.SetName(text);
  disabledColour.SetName(disabled);
  SetTextColor(colour);
  SetDisabledTextColor(disabledColour);
}

void SecondaryButton::SetSizeType(int type) {
  CommonButton::SetSizeType(type);
  if (type == 1 || type == 2) SetStyle(kStyleName);
}

}  // namespace Plenko
