/*
 * Paints a combo's arrow by rewriting its image text. PaintStatusImage works out which part of the
 * strip belongs to the present state, writes it back into the text as new source and destination
 * rectangles and draws the result. PaintText relies on the arrow width found there, so the status
 * paint has to come first.
 */
#include "ui/toolkit/controls/ComboBoxUI.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "ui/toolkit/controls/ListAttributeValues.h"
#include "ui/toolkit/core/DPI.h"

namespace UiLib {
namespace {

enum ArrowState : int { kArrowNormal = 0, kArrowHot = 1, kArrowPushed = 2, kArrowFocused = 3, kArrowDisabled = 4 };
constexpr int kArrowStates = 5;
// The opening quote of the source part lies at least this far past "source".
constexpr size_t kSourceQuoteOffset = 7;

// Four integers separated by commas, from `at`; false when one is missing.
bool readFour(const std::u16string& text, size_t at, int out[4]) {
  for (int i = 0; i < 4; ++i) {
    while (at < text.size() && (text[at] == u' ' || text[at] == u',')) ++at;
    bool negative = false;
    if (at < text.size() && text[at] == u'-') {
      negative = true;
      ++at;
    }
    if (at >= text.size() || text[at] < u'0' || text[at] > u'9') return false;
    long long n = 0;
    // Held at 2 to the power 31, so a long run of digits cannot overflow the sum.
    for (; at < text.size() && text[at] >= u'0' && text[at] <= u'9'; ++at)
      n = std::min(n * 10 + (text[at] - u'0'), 1LL << 31);
    out[i] = int(negative ? -n : n);
  }
  return true;
}

}  // namespace

const char16_t* CComboBoxUI::GetClass() const { return u"ComboBoxUI"; }

void CComboBoxUI::SetAttribute(const char16_t* name, const char16_t* value) {
  if (name && value && CUIString(u"arrowimage") == name) {
    arrowImage_ = value;
    return;
  }
  CComboUI::SetAttribute(name, value);
}

void CComboBoxUI::PaintStatusImage(HDC dc) {
  if (arrowImage_.IsEmpty()) {
    CComboUI::PaintStatusImage(dc);
    return;
  }
  state_ = IsFocused() ? state_ | kStateFocused : state_ & ~kStateFocused;
  state_ = IsEnabled() ? state_ & ~kStateDisabled : state_ | kStateDisabled;
  const int index = (state_ & kStateDisabled)  ? kArrowDisabled
                    : (state_ & kStatePushed)  ? kArrowPushed
                    : (state_ & kStateHot)     ? kArrowHot
                    : (state_ & kStateFocused) ? kArrowFocused
                                               : kArrowNormal;
  const std::u16string image(arrowImage_.GetData());
  const size_t source = image.find(u"source");
  if (source == std::u16string::npos) return;
  // In source='0,0,80,16' the opening quote stands exactly 7 characters after the start of the
  // word.
  const size_t open = image.find(u'\'', source + kSourceQuoteOffset);
  if (open == std::u16string::npos) return;
  const size_t close = image.find(u'\'', open + 1);
  if (close == std::u16string::npos) return;
  int s[4];
  if (!readFour(image, open + 1, s)) return;
  // With source 0,0,80,16 one arrow is 16 wide, and the pushed state, index 2, takes 32 to 48.
  arrowWidth_ = (s[2] - s[0]) / kArrowStates;
  const int left = s[0] + arrowWidth_ * index;
  int dest[4] = {borderSize_, borderSize_, item_.GetWidth() - borderSize_, item_.GetHeight() - borderSize_};
  // The arrow sits at the right: an item 100 wide with border 1 and arrow 16 gets 83 to 99, before
  // the scale is taken out.
  dest[0] = dest[2] - arrowWidth_;
  CDPI::GetInstance().UnscaleRect(&dest[0], &dest[1], &dest[2], &dest[3]);
  char part[128];
  std::snprintf(part, sizeof part, "source='%d,%d,%d,%d' dest='%d,%d,%d,%d'", left, s[1], left + arrowWidth_, s[3],
                dest[0], dest[1], dest[2], dest[3]);
  // Whatever stands before the word and after the closing quote is kept.
  const std::u16string drawn = image.substr(0, source) + WidenAscii(part).GetData() + image.substr(close + 1);
  // A strip that cannot be drawn is forgotten, and later paints use the plain combo's images.
  if (!DrawImage(dc, drawn.c_str())) arrowImage_.Empty();
}

void CComboBoxUI::PaintText(HDC dc) {
  RECT rect = item_;
  rect.left += comboTextPadding_.left;
  rect.top += comboTextPadding_.top;
  rect.right -= comboTextPadding_.right + arrowWidth_;
  rect.bottom -= comboTextPadding_.bottom;
  paintCurrentItem(dc, rect);
}

}  // namespace UiLib
