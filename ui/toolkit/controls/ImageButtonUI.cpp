/*
 * Lays out and paints a button whose image and label form one centred block. Attributes fill the
 * sizes, paddings, images and colours, and MeasureContent turns them into a wanted size. The paint
 * methods call CalcTextRect and CalcImageRect, which work out offsets inside the inset area once
 * and afterwards only add them to the control's current position. The text comes first, because
 * the image's place depends on the text rectangle. The hot and pushed bits in state_ choose
 * colours and images, with pushed beating hot.
 */
#include "ui/toolkit/controls/ImageButtonUI.h"

#include <algorithm>

#include "ui/toolkit/controls/ListAttributeValues.h"
#include "ui/toolkit/core/ScaledInt.h"
#include "ui/toolkit/manager/AxNodeData.h"
#include "ui/toolkit/manager/RectOps.h"
#include "ui/toolkit/manager/WindowManagerUI.h"
#include "ui/toolkit/render/FontRecordUI.h"
#include "ui/toolkit/render/RenderKitUI.h"

namespace UiLib {
namespace {

// DrawText bits that go with those in ListAttributeValues.h; here they are used for measuring the
// label.
constexpr uint32_t kDrawEditControl = 0x2000;
constexpr uint32_t kNoPrefix = 0x800;

// Fills the whole of rect with the image, or returns false without drawing if there is no image or
// rect has no area. CalcImageRect yields such an empty rect until an image size is set.
bool drawInto(HDC dc, CWindowManagerUI* manager, const RECT& rect, const CUIString& image) {
  if (image.IsEmpty() || rects::empty(rect)) return false;
  ThemeImageRef ref;
  ref.ResolveImageRef(image.GetData());
  return CRenderKitUI::DrawImageString(dc, manager, rect, rect, ref);
}

}  // namespace

const char16_t* CImageButtonUI::GetClass() const { return u"CImageButtonUI"; }

void* CImageButtonUI::GetInterface(const char16_t* name) {
  if (SameText(name, u"ImageButton")) return this;
  return CButtonUI::GetInterface(name);
}

void CImageButtonUI::GetAccessibleNodeData(AxNodeData* data) {
  CButtonUI::GetAccessibleNodeData(data);
  // Set after the base call, so that the button role replaces whatever role the base classes
  // wrote.
  data->role = kAxRoleButton;
  const CUIString tip = GetToolTip();
  // The tooltip wins over the label, which gives a button that shows only an image a spoken name.
  // The chosen string is a temporary that lives until SetName returns.
  data->SetName((tip.IsEmpty() ? GetText() : tip).GetData());
  if (state_ & kPushed) data->SetStateBit(kAxStatePressed);
}

void CImageButtonUI::SetButtonState(uint32_t state) {
  // Setting the same state again costs no repaint.
  if (state == state_) return;
  state_ = state;
  Invalidate();
}

void CImageButtonUI::SetText(const char16_t* text) {
  CButtonUI::SetText(text);
  // Empty rectangles are the signal to CalcTextRect and CalcImageRect to work out their offsets
  // again; without this the new text would be placed with the old text's width.
  imageRect_.Clear();
  textRect_.Clear();
  // Only a control sized by its content can change size with the text, so the others just repaint.
  if (GetWidthMode() == kWrapContent || GetHeightMode() == kWrapContent)
    layOut();
  else
    Invalidate();
}

// The control's rectangle less the inset; the text and image offsets count from its left top
// corner.
CUIRect CImageButtonUI::inner() const {
  return CUIRect(item_.left + inset_.left, item_.top + inset_.top, item_.right - inset_.right,
                 item_.bottom - inset_.bottom);
}

// Line height of the label's font, falling back to the manager's default font; 0 without a manager
// or any font record.
int CImageButtonUI::labelFontHeight() const {
  if (!manager_) return 0;
  TFontRecordUI* record = manager_->GetFontRecord(font_);
  if (!record) record = manager_->GetDefaultFontRecord();
  return record ? int(record->metrics.tmHeight) : 0;
}

CUISize CImageButtonUI::measureText() const {
  if (!manager_) return CUISize(0, 0);
  // A box far larger than a label, so that it does not limit the measured size; the calc-rect flag
  // makes the call shrink r to the text instead of drawing.
  RECT r{0, 0, 9999, 9999};
  const CUIString text = GetText();
  CRenderKitUI::DrawPlainText(manager_->GetPaintDC(), manager_, r, text.GetData(), 0, font_,
                              kDrawEditControl | kNoPrefix | kDrawCalcRect | kDrawSingleLine);
  return CUISize(r.right - r.left, r.bottom - r.top);
}

// Adds each part's padding to its size, then joins the parts. A 16 by 16 image and a 40 by 14 text
// without padding or inset give 56 by 16 side by side and 40 by 30 stacked. With neither dimension
// set to wrap, the base class decides.
CUISize CImageButtonUI::MeasureContent(int cx, int cy) {
  if (GetWidthMode() != kWrapContent && GetHeightMode() != kWrapContent) return CButtonUI::MeasureContent(cx, cy);
  const CUISize t = measureText();
  const CUIRect& p = textPadding_;
  const CUIRect& q = imagePadding_;
  const CUISize text(p.left + p.right + t.cx, p.top + p.bottom + t.cy);
  const CUISize image(q.left + q.right + imageWidth_, q.top + q.bottom + imageHeight_);
  const bool sideBySide = imagePos_ == kImageLeft || imagePos_ == kImageRight;
  const int width = sideBySide ? image.cx + text.cx : std::max(image.cx, text.cx);
  const int height = sideBySide ? std::max(image.cy, text.cy) : image.cy + text.cy;
  return CUISize(inset_.left + inset_.right + width, inset_.top + inset_.bottom + height);
}

const CUIRect& CImageButtonUI::CalcTextRect() {
  const CUIRect in = inner();
  const CUIString text = GetText();
  // A rectangle with an area means the offsets are known, so they are only added to the present
  // inner corner, and a moved control needs no new measuring. An empty text skips the measuring
  // too.
  if (!rects::empty(textRect_) || text.IsEmpty()) {
    textRect_ = CUIRect(in.left + textX_, in.top + textY_, in.left + textX_ + textWidth_, in.bottom);
    return textRect_;
  }
  const CUISize t = measureText();
  const int fh = labelFontHeight();
  const CUIRect& p = textPadding_;
  const CUIRect& q = imagePadding_;
  const int w = in.GetWidth(), h = in.GetHeight();
  textWidth_ = t.cx;
  const bool sideBySide = imagePos_ == kImageLeft || imagePos_ == kImageRight;
  // Beside each other the widths add up, while stacked the wider part counts: a 20 wide image and
  // a 40 wide text without padding make 60 or 40.
  const int totalW = sideBySide ? q.left + q.right + p.left + p.right + imageWidth_ + t.cx
                                : std::max<int>(q.left + q.right + imageWidth_, p.left + p.right + t.cx);
  const int totalH = !sideBySide ? p.top + p.bottom + q.top + q.bottom + imageHeight_ + fh
                                 : std::max<int>(q.top + q.bottom + imageHeight_, p.top + p.bottom + fh);
  switch (imagePos_) {
    case kImageRight:
      textY_ = (h - fh) / 2 + p.top;
      textX_ = (w - totalW) / 2 + p.left;
      break;
    case kImageTop:
      // Centres the whole stack, then steps over the image. With h 60, an image 20 high, a font
      // height of 16 and no padding, the stack is 36 high, starts at 12 and puts the text at 32.
      textY_ = (h - totalH) / 2 + q.top + q.bottom + p.top + imageHeight_;
      textX_ = p.left + (w - t.cx) / 2;
      break;
    case kImageBottom:
      textY_ = (h - totalH) / 2 + p.top;
      textX_ = p.left + (w - t.cx) / 2;
      break;
    default:
      textY_ = (h - fh) / 2 + p.top;
      // Left is also the choice for an unknown position. With w 100, a 20 wide image, a 40 wide
      // text and no padding, the block starts at 20 and the text at 40.
      textX_ = (w - totalW) / 2 + imageWidth_ + q.right + p.left;
      break;
  }
  textRight_ = textX_ + t.cx;
  textBottom_ = textY_ + t.cy;
  textRect_ = CUIRect(in.left + textX_, in.top + textY_, in.left + textRight_, in.top + textBottom_);
  return textRect_;
}

// Works out the image offsets once, while imageRect_ is empty and both image sizes are positive,
// and then rebuilds the absolute rectangle from them on each call.
const CUIRect& CImageButtonUI::CalcImageRect() {
  const CUIRect in = inner();
  if (rects::empty(imageRect_) && imageWidth_ > 0 && imageHeight_ > 0) {
    // Has to come before the image offsets, which use the text's width, height and right edge.
    const CUIRect text = CalcTextRect();
    const CUIRect& p = textPadding_;
    const CUIRect& q = imagePadding_;
    const int w = in.GetWidth(), h = in.GetHeight();
    int drawnW = imageWidth_, drawnH = imageHeight_;
    // An image taller than the inner area is shrunk to fit, keeping its proportions: 40 by 32 in a
    // height of 16 becomes 20 by 16. The stacked positions below keep the full size.
    if (h < imageHeight_) {
      drawnH = h;
      drawnW = imageWidth_ * h / imageHeight_;
    }
    const int tw = text.GetWidth(), th = text.GetHeight();
    const bool sideBySide = imagePos_ == kImageLeft || imagePos_ == kImageRight;
    const int contentW = sideBySide ? q.right + p.left + p.right + q.left + tw + drawnW
                                    : std::max<int>(q.left + q.right + imageWidth_, p.left + p.right + tw);
    const int contentH = !sideBySide ? q.top + q.bottom + p.top + p.bottom + imageHeight_ + th
                                     : std::max<int>(q.top + q.bottom + imageHeight_, p.top + p.bottom + th);
    switch (imagePos_) {
      case kImageRight:
        // The text's right edge is absolute, so in.left is taken off again to get an offset like
        // the others.
        imageX_ = text.right + p.right + q.left - in.left;
        imageY_ = (h - drawnH) / 2 + q.top;
        imageW_ = drawnW;
        imageH_ = drawnH;
        break;
      case kImageTop:
      case kImageBottom:
        imageY_ =
            imagePos_ == kImageTop ? (h - contentH) / 2 + q.top : (h - contentH) / 2 + p.top + p.bottom + q.top + th;
        imageX_ = (w - imageWidth_) / 2 + q.left;
        imageW_ = imageWidth_;
        imageH_ = imageHeight_;
        break;
      default:
        imageX_ = (w - contentW) / 2;
        imageY_ = (h - drawnH) / 2 + q.top;
        imageW_ = drawnW;
        imageH_ = drawnH;
        break;
    }
  }
  imageRect_ = CUIRect(in.left + imageX_, in.top + imageY_, in.left + imageX_ + imageW_, in.top + imageY_ + imageH_);
  return imageRect_;
}

void CImageButtonUI::SetAttribute(const char16_t* name, const char16_t* value) {
  const CUIString key(name);
  if (key == u"inset") {
    SetInset(ParseScaledRect(value));
    NeedUpdate();
    return;
  }
  if (key == u"imagewidth") {
    imageWidth_ = ParseScaledIntX(value);
    return;
  }
  if (key == u"imageheight") {
    imageHeight_ = ParseScaledIntY(value);
    return;
  }
  if (key == u"imagepadding") {
    imagePadding_ = ParseScaledRect(value);
    return;
  }
  if (key == u"imagepos") {
    const CUIString v(value);
    // An unknown word leaves the position as it was.
    if (v == u"left") imagePos_ = kImageLeft;
    if (v == u"right") imagePos_ = kImageRight;
    if (v == u"top") imagePos_ = kImageTop;
    if (v == u"bottom") imagePos_ = kImageBottom;
    return;
  }
  if (key == u"imagevisible") {
    const bool visible = IsTrueValue(value);
    // Lays out again only on a real change, so repeating the attribute costs nothing.
    if (visible != imageVisible_) {
      imageVisible_ = visible;
      layOut();
    }
    return;
  }
  if (key == u"renderbkimagedefault") {
    renderBkImageDefault_ = IsTrueValue(value);
    return;
  }
  // Copies of what the painting below needs; the button keeps its own.
  struct Colour {
    const char16_t* name;
    ThemeColorValue* field;
  };
  const Colour colours[] = {{u"hotbkcolor", &hotBk_},
                            {u"pushedbkcolor", &pushedBk_},
                            {u"hottextcolor", &hotText_},
                            {u"pushedtextcolor", &pushedText_},
                            {u"focusedtextcolor", &focusedText_}};
  for (const Colour& c : colours)
    if (key == c.name) *c.field = ParseColorValue(value);
  struct Image {
    const char16_t* name;
    CUIString* field;
  };
  const Image images[] = {{u"normalimage", &normal_}, {u"hotimage", &hot_},         {u"pushedimage", &pushed_},
                          {u"foreimage", &fore_},     {u"hotforeimage", &hotFore_}, {u"pushedforeimage", &pushedFore_}};
  for (const Image& i : images)
    if (key == i.name) *i.field = value;
  // Reached by the colour and image names as well as by unknown ones; the branches that return
  // above keep their names from the base class.
  CButtonUI::SetAttribute(name, value);
}

void CImageButtonUI::PaintBkColor(HDC dc) {
  uint32_t colour = GetBkColor().GetColor();
  // Tested before pushed, so that a button both hot and pushed ends with the pushed colour. A
  // state without a colour of its own keeps the one chosen so far, and 0 means no fill.
  if ((state_ & kHot) && hotBk_.IsSet()) colour = hotBk_.GetColor();
  if ((state_ & kPushed) && pushedBk_.IsSet()) colour = pushedBk_.GetColor();
  if (colour != 0) CRenderKitUI::FillColor(dc, item_, AdjustColor(colour), manager_);
}

void CImageButtonUI::PaintBkImage(HDC dc) {
  if (renderBkImageDefault_) CButtonUI::PaintBkImage(dc);
  // Drawn after the base class's own background, so the image in its computed rectangle lies on
  // top.
  drawInto(dc, manager_, CalcImageRect(), GetBkImage());
}

void CImageButtonUI::PaintStatusImage(HDC dc) {
  if (!imageVisible_) return;
  // Starts from the normal image and lets hot, then pushed, replace it if they have one. If
  // nothing is left, the method ends without a fore image either.
  CUIString image = normal_;
  if ((state_ & kHot) && !hot_.IsEmpty()) image = hot_;
  if ((state_ & kPushed) && !pushed_.IsEmpty()) image = pushed_;
  if (image.IsEmpty()) return;
  drawInto(dc, manager_, CalcImageRect(), image);
  CUIString fore = fore_;
  if ((state_ & kHot) && !hot_.IsEmpty()) fore = hotFore_;
  if ((state_ & kPushed) && !pushed_.IsEmpty()) fore = pushedFore_;
  if (!fore.IsEmpty()) DrawImage(dc, fore.GetData());
}

void CImageButtonUI::PaintText(HDC dc) {
  if (!manager_) return;
  RECT rect = CalcTextRect();
  // Brings the focused and disabled bits up to date at paint time, since the colour choice below
  // reads state_.
  state_ = IsFocused() ? state_ | kFocused : state_ & ~kFocused;
  state_ = IsEnabled() ? state_ & ~kDisabled : state_ | kDisabled;
  if (!textColor_.IsSet()) textColor_ = manager_->GetDefaultFontColor();
  uint32_t colour = textColor_.GetColor();
  // The first state that is both active and has a colour wins, in the order pushed, hot, focused;
  // otherwise the plain text colour stays.
  if ((state_ & kPushed) && pushedText_.IsSet())
    colour = pushedText_.GetColor();
  else if ((state_ & kHot) && hotText_.IsSet())
    colour = hotText_.GetColor();
  else if ((state_ & kFocused) && focusedText_.IsSet())
    colour = focusedText_.GetColor();
  const CUIString text = GetText();
  if (text.IsEmpty()) return;
  CRenderKitUI::DrawPlainText(dc, manager_, rect, text.GetData(), colour, font_, 0);
}

}  // namespace UiLib
