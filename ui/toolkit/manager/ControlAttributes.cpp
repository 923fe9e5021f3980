// The control base's attributes: every name the base parser takes, the
// value syntaxes, string-table references and attribute texts.
#include "ui/toolkit/core/DPI.h"
#include "ui/toolkit/core/ScaledInt.h"
#include "ui/toolkit/manager/ControlUI.h"
#include "ui/toolkit/manager/WindowManagerUI.h"

namespace UiLib {
namespace {

// Other texts, "1" and "yes" included, count as false.
bool isTrueValue(const char16_t* value) { return SameText(value, u"true"); }

// A text shorter than the prefix fails, because its terminator never equals a remaining prefix
// character.
bool startsWith(const char16_t* text, const char16_t* prefix) {
  while (*prefix && *text == *prefix) ++text, ++prefix;
  return *prefix == 0;
}

// Two scaled numbers X, Y one character apart.
CUISize parseScaledSize(const char16_t* value) {
  const char16_t* p = value;
  CUISize size;
  size.cx = ParseScaledIntX(p, &p);
  // The separator is skipped without being looked at, so "4,6" and "4x6" read alike. With one
  // number only, cy keeps its initial value.
  if (*p) size.cy = ParseScaledIntY(p + 1, &p);
  return size;
}

// A plain decimal integer, as the C library reads it.
int parseInteger(const char16_t* value) {
  // Leading white space and one sign are accepted, and reading ends at the first character that is
  // no digit: " -12px" gives -12, and a text without a leading number gives 0.
  const char16_t* p = value;
  while (*p == u' ' || (*p >= u'\t' && *p <= u'\r')) ++p;
  const bool negative = *p == u'-';
  if (*p == u'-' || *p == u'+') ++p;
  int64_t n = 0;
  for (; *p >= u'0' && *p <= u'9' && n < 0x7FFFFFFF; ++p) n = n * 10 + (*p - u'0');
  return static_cast<int>(negative ? -n : n);
}

// The "@str" numeric form only, for accessibility texts.
CUIString resolveNumericOnly(const char16_t* value) {
  // Text without "@str" passes through unchanged. A reference whose id is unusable or whose string
  // does not load comes back as written rather than as an empty text.
  const CUIString text(value);
  if (text.Find(u"@str") < 0) return text;
  const uint32_t id = ParseStringId(value);
  CUIString loaded;
  if (id != 0 && loaded.LoadString(id)) return loaded;
  return text;
}

// Each word clears the other two values of its axis before it sets its own, so an axis ends up
// with one value. The tests run in a fixed order and the last match wins: "left,right" gives
// right, whatever the order in the text. An axis that is not mentioned keeps what it had, so "top"
// applied to a left gravity gives left and top.
int applyGravity(int gravity, const CUIString& value) {
  if (value.Find(u"left") >= 0) gravity = (gravity & ~(kGravityCenterHorizontal | kGravityRight)) | kGravityLeft;
  if (value.Find(u"hcenter") >= 0) gravity = (gravity & ~(kGravityLeft | kGravityRight)) | kGravityCenterHorizontal;
  if (value.Find(u"right") >= 0) gravity = (gravity & ~(kGravityLeft | kGravityCenterHorizontal)) | kGravityRight;
  if (value.Find(u"top") >= 0) gravity = (gravity & ~(kGravityCenterVertical | kGravityBottom)) | kGravityTop;
  if (value.Find(u"vcenter") >= 0) gravity = (gravity & ~(kGravityTop | kGravityBottom)) | kGravityCenterVertical;
  if (value.Find(u"bottom") >= 0) gravity = (gravity & ~(kGravityTop | kGravityCenterVertical)) | kGravityBottom;
  return gravity;
}

}  // namespace

// Reads the decimal id after the colon: "@string:102" has its colon at index 7 and gives 102. The
// search begins at index 5, so the colon must stand there or later. Zero means "no id", and
// callers then keep the original text; a single character other than a digit after the colon is
// enough for that.
uint32_t ParseStringId(const char16_t* value) {
  const CUIString text(value);
  if (text.GetLength() <= 5) return 0;
  const int colon = text.Find(u":", 5);
  if (colon < 0) return 0;
  uint64_t id = 0;
  for (int i = colon + 1; i < text.GetLength(); ++i) {
    if (text[i] < u'0' || text[i] > u'9') return 0;
    id = id * 10 + static_cast<uint64_t>(text[i] - u'0');
    // Testing after every digit keeps the 64-bit sum from wrapping on long inputs. 4294967295 is
    // the largest id accepted; 4294967296 gives 0.
    if (id > 0xFFFFFFFFu) return 0;
  }
  return static_cast<uint32_t>(id);
}

CUIString ResolveStringValue(const char16_t* value) {
  const CUIString text(value);
  // The marker may stand anywhere in the text, so a caption that merely contains "@str" is also
  // tried as a reference. It survives unchanged if no string loads.
  if (text.Find(u"@str") < 0) return text;
  const uint32_t id = ParseStringId(value);
  CUIString loaded;
  if (id != 0 && loaded.LoadString(id)) return loaded;
  return text;
}

// Numbers are taken as left, top, right, bottom, with horizontal scaling for the first and third
// and vertical for the others. A text that ends early leaves the remaining sides at their initial
// values: "4,2" sets only left and top.
CUIRect ParseScaledRect(const char16_t* value) {
  CUIRect r;
  if (!value || !*value) return r;
  const char16_t* p = value;
  r.left = ParseScaledIntX(p, &p);
  if (*p) r.top = ParseScaledIntY(p + 1, &p);
  if (*p) r.right = ParseScaledIntX(p + 1, &p);
  if (*p) r.bottom = ParseScaledIntY(p + 1, &p);
  return r;
}

// The names are tried in turn and the first match ends the search; an unknown name changes nothing
// and is not reported. Repaints and layout requests are left to the setters called here.
void CControlUI::SetAttribute(const char16_t* name, const char16_t* value) {
  if (!name || !value) return;
  if (SameText(name, u"pos")) {
    const CUIRect r = ParseScaledRect(value);
    // A negative left or top ties the control to the parent's right or bottom edge, so that edge's
    // coordinate is stored instead. Before scaling, "-110,5,-10,25" gives x = -10, y = 5 and a
    // size of 100 by 20. SetPos reads the sign the same way for floating controls.
    SetFixedXY(r.left >= 0 ? r.left : r.right, r.top >= 0 ? r.top : r.bottom);
    SetFixedWidth(r.right - r.left);
    SetFixedHeight(r.bottom - r.top);
  } else if (SameText(name, u"relativepos")) {
    const CUIRect r = ParseScaledRect(value);
    SetRelativePos(r.left, r.top, r.right, r.bottom);
  } else if (SameText(name, u"padding")) {
    const CUIRect r = ParseScaledRect(value);
    SetPadding(r.left, r.top, r.right, r.bottom);
  } else if (SameText(name, u"bkcolor") || SameText(name, u"bkcolor1")) {
    SetBkColor(ParseColorValue(value));
  } else if (SameText(name, u"bkcolor2")) {
    SetBkColor2(ParseColorValue(value));
  } else if (SameText(name, u"bkcolor3")) {
    SetBkColor3(ParseColorValue(value));
  } else if (SameText(name, u"bordercolor")) {
    SetBorderColor(ParseColorValue(value));
  } else if (SameText(name, u"focusbordercolor")) {
    SetFocusBorderColor(ParseColorValue(value));
  } else if (SameText(name, u"colorhsl")) {
    SetColorHSL(isTrueValue(value));
  } else if (SameText(name, u"bordersize")) {
    // A single number sets the uniform frame and clears the side widths, since PaintBorder would
    // otherwise prefer the sides. A list sets only the sides and leaves the uniform size, which
    // rounded and focused frames still use.
    if (CUIString(value).Find(u',') < 0) {
      SetBorderSize(ParseScaledIntY(value));
      SetBorderRect(RECT{0, 0, 0, 0});
    } else {
      SetBorderRect(ParseScaledRect(value));
    }
  } else if (SameText(name, u"leftbordersize")) {
    SetLeftBorderSize(ParseScaledIntX(value));
  } else if (SameText(name, u"topbordersize")) {
    SetTopBorderSize(ParseScaledIntY(value));
  } else if (SameText(name, u"rightbordersize")) {
    SetRightBorderSize(ParseScaledIntX(value));
  } else if (SameText(name, u"bottombordersize")) {
    SetBottomBorderSize(ParseScaledIntY(value));
  } else if (SameText(name, u"borderstyle")) {
    SetBorderStyle(parseInteger(value));
  } else if (SameText(name, u"borderround")) {
    SetBorderRound(parseScaledSize(value));
  } else if (SameText(name, u"bkimage")) {
    SetBkImage(value);
  } else if (SameText(name, u"width")) {
    // The wrap mode travels through the size argument: SetFixedWidth and SetFixedHeight store a
    // negative value as the mode and not as a size.
    SetFixedWidth(SameText(value, u"wrap_content") ? kWrapContent : ParseScaledIntX(value));
  } else if (SameText(name, u"height")) {
    SetFixedHeight(SameText(value, u"wrap_content") ? kWrapContent : ParseScaledIntY(value));
  } else if (SameText(name, u"minwidth")) {
    SetMinWidth(ParseScaledIntX(value));
  } else if (SameText(name, u"minheight")) {
    SetMinHeight(ParseScaledIntY(value));
  } else if (SameText(name, u"maxwidth")) {
    SetMaxWidth(ParseScaledIntX(value));
  } else if (SameText(name, u"maxheight")) {
    SetMaxHeight(ParseScaledIntY(value));
  } else if (SameText(name, u"name")) {
    SetName(value);
  } else if (SameText(name, u"text")) {
    SetText(ResolveStringValue(value));
  } else if (SameText(name, u"tooltip")) {
    SetToolTip(ResolveStringValue(value));
  } else if (SameText(name, u"userdata")) {
    SetUserData(value);
  } else if (SameText(name, u"enabled")) {
    SetEnabled(isTrueValue(value));
  } else if (SameText(name, u"mouse")) {
    SetMouseEnabled(isTrueValue(value));
  } else if (SameText(name, u"keyboard")) {
    SetKeyboardEnabled(isTrueValue(value));
  } else if (SameText(name, u"visible")) {
    SetVisible(isTrueValue(value));
  } else if (SameText(name, u"matchparent")) {
    SetMatchParent(isTrueValue(value));
  } else if (SameText(name, u"float")) {
    SetFloat(isTrueValue(value));
  } else if (SameText(name, u"shortcut")) {
    // Only the first character counts; an empty value stores 0.
    SetShortcut(value[0]);
  } else if (SameText(name, u"menu")) {
    SetContextMenuUsed(isTrueValue(value));
  } else if (SameText(name, u"paintfocusedrect")) {
    SetPaintFocusRect(isTrueValue(value));
  } else if (SameText(name, u"virtualwnd")) {
    SetVirtualWindow(value);
  } else if (SameText(name, u"layout_gravity")) {
    // Starts from the present gravity, so an attribute naming one axis leaves the other alone.
    SetLayoutGravity(applyGravity(GetLayoutGravity(), CUIString(value)));
  } else if (SameText(name, u"accessibilityname")) {
    SetAccessibleName(resolveNumericOnly(value));
  } else if (SameText(name, u"accessibilityvalue")) {
    SetAccessibleValue(resolveNumericOnly(value));
  } else if (SameText(name, u"accessibilityrole")) {
    SetAccessibleRole(value);
  } else if (SameText(name, u"style")) {
    // The offset 7 is the length of "@style:", and of "@image:" below. A value without its prefix
    // is ignored.
    if (startsWith(value, u"@style:")) SetStyle(value + 7);
  } else if (SameText(name, u"image")) {
    if (startsWith(value, u"@image:")) SetThemeImage(value + 7);
  } else if (SameText(name, u"leaflayer")) {
    SetLeafLayer(isTrueValue(value));
  }
}

// Expects name="value" pairs with one space between them, such as width="10" height="20". Parsing
// stops at the first departure from that form, and the pairs before it stay applied. The control
// itself is returned in every case, so callers cannot tell a partial result from a full one.
CControlUI* CControlUI::ApplyAttributeText(const char16_t* text) {
  if (!text) return this;
  const CUIString whole(text);
  if (whole.Find(u"@style:") >= 0) {
    // Mid(7) cuts from the front of the text, so the style reference has to open it.
    SetStyle(whole.Mid(7));
    return this;
  }
  const char16_t* p = text;
  while (*p) {
    const char16_t* nameStart = p;
    while (*p && *p != u'=') ++p;
    const CUIString name(nameStart, static_cast<int>(p - nameStart));
    // The second test runs only if the first character is '=', so p[1] is never read beyond the
    // terminator.
    if (p[0] != u'=' || p[1] != u'"') return this;
    p += 2;
    const char16_t* valueStart = p;
    while (*p && *p != u'"') ++p;
    if (*p != u'"') return this;
    const CUIString value(valueStart, static_cast<int>(p - valueStart));
    SetAttribute(name, value);
    ++p;
    // Exactly one space is consumed. A second one would become part of the next name, which would
    // then match no attribute.
    if (*p != u' ') return this;
    ++p;
  }
  return this;
}

void CControlUI::SetBkColor(const ThemeColorValue& color) {
  if (bkColor_ == color) return;
  bkColor_ = color;
  Invalidate();
}

void CControlUI::SetBkColor2(const ThemeColorValue& color) {
  if (bkColor2_ == color) return;
  bkColor2_ = color;
  Invalidate();
}

void CControlUI::SetBkColor3(const ThemeColorValue& color) {
  if (bkColor3_ == color) return;
  bkColor3_ = color;
  Invalidate();
}

void CControlUI::SetBorderColor(const ThemeColorValue& color) {
  if (borderColor_ == color) return;
  borderColor_ = color;
  Invalidate();
}

void CControlUI::SetFocusBorderColor(const ThemeColorValue& color) {
  if (focusBorderColor_ == color) return;
  focusBorderColor_ = color;
  Invalidate();
}

// The side widths are stored and repainted without comparing them with the old values first,
// unlike the colours above.
void CControlUI::SetBorderRect(RECT sides) {
  sideBorders_ = sides;
  Invalidate();
}

void CControlUI::SetLeftBorderSize(int size) {
  sideBorders_.left = size;
  Invalidate();
}

void CControlUI::SetTopBorderSize(int size) {
  sideBorders_.top = size;
  Invalidate();
}

void CControlUI::SetRightBorderSize(int size) {
  sideBorders_.right = size;
  Invalidate();
}

void CControlUI::SetBottomBorderSize(int size) {
  sideBorders_.bottom = size;
  Invalidate();
}

void CControlUI::SetBorderStyle(int style) {
  borderStyle_ = style;
  Invalidate();
}

}  // namespace UiLib
