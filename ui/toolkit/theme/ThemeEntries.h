// The entries a theme file defines: colours, styles (attribute sets), images,
// fonts and multi-status images. Entries are shared: a lookup hands out a
// counted reference, so an entry outlives a theme reload while a caller
// still holds it.
#pragma once

#include <cstdint>
#include <map>
#include <memory>

#include "ui/toolkit/core/UIString.h"
#include "ui/toolkit/theme/StyleTarget.h"

namespace UiLib {

class CUITheme;

// Orders ids and attribute names by UTF-16 unit value.
struct ThemeIdLess {
  bool operator()(const CUIString& a, const CUIString& b) const { return a.Compare(b) < 0; }
};
using ThemeAttributes = std::map<CUIString, CUIString, ThemeIdLess>;

class CThemeResource {
 public:
  virtual ~CThemeResource() = default;
  const CUIString& GetId() const { return id_; }
  void SetId(const char16_t* id) { id_ = id; }

 private:
  CUIString id_;
};

class CThemeColor : public CThemeResource {
 public:
  static constexpr float kNoOpacity = -1.0f;

  void SetColor(uint32_t color) { color_ = color; }
  void SetOpacity(float opacity) { opacity_ = opacity; }
  void SetBlend(uint32_t color, float weight);
  // The colour as ARGB: blended colours once (then cached), else the stored
  // colour with its opacity.
  uint32_t GetValue();

 private:
  uint32_t color_ = 0;
  float opacity_ = kNoOpacity;
  uint32_t blendColor_ = 0;
  float blendWeight_ = 1.0f;
  bool blended_ = false;
  uint32_t cached_ = 0;
  bool cacheValid_ = false;
};

class CStyle : public CThemeResource {
 public:
  void SetAttribute(const char16_t* name, const char16_t* value) { attributes_[CUIString(name)] = value; }
  const ThemeAttributes& GetAttributes() const { return attributes_; }
  void SetParentId(const char16_t* id) { parentId_ = id; }
  const CUIString& GetParentId() const { return parentId_; }
  void SetTheme(const CUITheme* theme) { theme_ = theme; }

  // The parent style first (looked up from the defining theme upwards), then
  // this style's attributes in name order. A parent chain that comes back to
  // a style being applied stops there.
  void ApplyTo(IStyleTarget* target) const;

 private:
  void applyTo(IStyleTarget* target, int depth, const CStyle* const* chain) const;

  ThemeAttributes attributes_;
  CUIString parentId_;
  const CUITheme* theme_ = nullptr;
};

class ThemeImage : public CThemeResource {
 public:
  void SetImageString(const char16_t* image) { image_ = image; }
  const CUIString& GetImageString() const { return image_; }

 private:
  CUIString image_;
};

class CThemeFont : public CThemeResource {
 public:
  CUIString faceName;
  int size = 12;  // 96-DPI units
  bool bold = false;
  bool underline = false;
  bool italic = false;
};

class CThemeMultiStatusImage : public CThemeResource {
 public:
  // Stores the attribute; the four state images also in their own fields.
  void SetAttribute(const char16_t* name, const char16_t* value);
  const ThemeAttributes& GetAttributes() const { return attributes_; }
  const CUIString& GetBkImage() const { return bkImage_; }
  const CUIString& GetHotImage() const { return hotImage_; }
  const CUIString& GetPushedImage() const { return pushedImage_; }
  const CUIString& GetNormalImage() const { return normalImage_; }
  // Every stored attribute, in name order.
  void ApplyTo(IStyleTarget* control) const;

 private:
  CUIString bkImage_;
  CUIString hotImage_;
  CUIString pushedImage_;
  CUIString normalImage_;
  ThemeAttributes attributes_;
};

}  // namespace UiLib
