/*
 * Splits an image attribute into a direct string or a theme image id, and leaves the id unresolved
 * until GetImageString, so that a theme switch takes effect without parsing again.
 */
#include "ui/toolkit/theme/ThemeImageRef.h"

#include "ui/toolkit/theme/UITheme.h"

namespace UiLib {

ThemeImageRef::ThemeImageRef(const char16_t* value) { ResolveImageRef(value); }

void ThemeImageRef::ResolveImageRef(const char16_t* value) {
  value_ = value;
  if (value_.Left(7) != u"@image:") {
    direct_ = value;
    themeImage_.Empty();
  } else if (value_.GetLength() > 7) {
    // "@image:logo" keeps "logo" here; direct_ must be emptied, as GetImageString prefers it.
    themeImage_ = value_.Mid(7);
    direct_.Empty();
  }
}

CUIString ThemeImageRef::GetImageString() const {
  if (!direct_.IsEmpty()) return direct_;
  if (themeImage_.IsEmpty()) return CUIString();
  CUITheme* theme = CUITheme::GetCurrent();
  const std::shared_ptr<ThemeImage> image = theme ? theme->GetImage(themeImage_) : nullptr;
  return image ? image->GetImageString() : CUIString();
}

}  // namespace UiLib
