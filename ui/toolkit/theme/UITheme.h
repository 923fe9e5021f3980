// A theme: named colours, fonts, images and styles, with a parent theme whose
// entries show through. The process has a current theme; every window keeps
// a window theme of its own over it. The entries and the theme files that
// fill them come with the theme loader; until then a theme holds none, so
// every lookup falls through to the parent and ends empty.
#pragma once

#include <cstdint>

#include "ui/toolkit/theme/StyleTarget.h"

namespace UiLib {

class CUITheme {
 public:
  explicit CUITheme(CUITheme* parent = nullptr) : parent_(parent) {}
  CUITheme(const CUITheme&) = delete;
  CUITheme& operator=(const CUITheme&) = delete;
  ~CUITheme() = default;

  CUITheme* GetParent() const { return parent_; }

  // The colour of that name here or in a parent theme; 0 when none has it.
  uint32_t GetColorValue(const char16_t* name) const;
  // Applies the style of that name (here or in a parent theme) to the target;
  // false when there is none.
  bool ApplyStyle(const char16_t* name, IStyleTarget* target) const;

  // The process-wide current theme (not owned; null until a program sets one).
  static CUITheme* GetCurrentTheme();
  static void SetCurrentTheme(CUITheme* theme);

 private:
  CUITheme* parent_;
};

}  // namespace UiLib
