/*
 * Turns stored theme entries into what their users need: a colour entry into one ARGB number, a
 * style or multi-status image into a run of attribute calls on a target. A style keeps its parent
 * as an id and finds it through its theme only when applied, so the parent may be defined later in
 * the file.
 */
#include "ui/toolkit/theme/ThemeEntries.h"

#include <algorithm>

#include "ui/toolkit/theme/UITheme.h"

namespace UiLib {
namespace {

// Deeper parent chains than this are cycles or nonsense; applying stops.
constexpr int kMaxStyleDepth = 32;

uint32_t channel(uint32_t color, int shift) { return (color >> shift) & 0xFF; }

}  // namespace

void CThemeColor::SetBlend(uint32_t color, float weight) {
  blendColor_ = color;
  blendWeight_ = weight;
  blended_ = true;
  // The next GetValue mixes anew, with the colour and opacity held at that time.
  cacheValid_ = false;
}

uint32_t CThemeColor::GetValue() {
  if (blended_) {
    if (!cacheValid_) {
      const double w = blendWeight_;
      // An unset opacity (-1) counts as 0 here: a blend weight of 0.5 then gives alpha 127, while
      // opacity 1 with the same weight gives 255.
      const double o = std::clamp(opacity_ < 0 ? 0.0 : static_cast<double>(opacity_), 0.0, 1.0);
      uint32_t value = 0;
      for (int shift : {16, 8, 0}) {
        const double mixed = channel(color_, shift) * (1 - w) + channel(blendColor_, shift) * w;
        value |= (static_cast<uint32_t>(static_cast<int64_t>(mixed)) & 0xFF) << shift;
      }
      const double alpha = o * (1 - w) * 255 + w * 255;
      value |= (static_cast<uint32_t>(static_cast<int64_t>(alpha)) & 0xFF) << 24;
      cached_ = value;
      cacheValid_ = true;
    }
    return cached_;
  }
  // With no opacity set, 0x123456 becomes the opaque 0xFF123456, while 0x80123456 already has an
  // alpha byte and stays as it is.
  if (opacity_ == kNoOpacity) return color_ <= 0xFFFFFF ? color_ | 0xFF000000u : color_;
  if (opacity_ == 1.0f) return color_ | 0xFF000000u;
  return ((static_cast<uint32_t>(static_cast<int64_t>(opacity_ * 255)) & 0xFF) << 24) | color_;
}

void CStyle::ApplyTo(IStyleTarget* target) const {
  const CStyle* chain[kMaxStyleDepth] = {};
  applyTo(target, 0, chain);
}

void CStyle::applyTo(IStyleTarget* target, int depth, const CStyle* const* chain) const {
  // The depth test also keeps here[depth] below within its array.
  if (!target || depth >= kMaxStyleDepth) return;
  for (int i = 0; i < depth; ++i)
    if (chain[i] == this) return;
  const CStyle* here[kMaxStyleDepth] = {};
  std::copy(chain, chain + depth, here);
  here[depth] = this;
  if (!parentId_.IsEmpty() && theme_) {
    // Held while applying: a reload may drop the theme's own reference.
    const std::shared_ptr<CStyle> parent = theme_->GetStyle(parentId_);
    if (parent) parent->applyTo(target, depth + 1, here);
  }
  // Where parent and child set the same name, the target receives the child's value last.
  for (const auto& [name, value] : attributes_) target->ApplyStyleAttribute(name, value);
}

void CThemeMultiStatusImage::SetAttribute(const char16_t* name, const char16_t* value) {
  const CUIString key(name);
  attributes_[key] = value;
  // An empty value leaves the state field with its earlier image.
  if (!value || !*value) return;
  if (key == u"bkimage")
    bkImage_ = value;
  else if (key == u"hotimage")
    hotImage_ = value;
  else if (key == u"pushedimage")
    pushedImage_ = value;
  else if (key == u"normalimage")
    normalImage_ = value;
}

void CThemeMultiStatusImage::ApplyTo(IStyleTarget* control) const {
  if (!control) return;
  for (const auto& [name, value] : attributes_) control->ApplyStyleAttribute(name, value);
}

}  // namespace UiLib
