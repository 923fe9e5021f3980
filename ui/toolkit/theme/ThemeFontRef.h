// A font attribute value: an index into the window's font list, or the id of
// a theme font ("@font:" and the id) that the window manager creates from
// its window theme on first use.
#pragma once

#include "ui/toolkit/core/UIString.h"

namespace UiLib {

class ThemeFontRef {
 public:
  ThemeFontRef() = default;
  explicit ThemeFontRef(int index) : index_(index) {}

  int GetIndex() const { return index_; }
  const CUIString& GetName() const { return name_; }
  void SetIndex(int index) {
    name_.Empty();
    index_ = index;
  }
  void SetName(const char16_t* name) {
    name_ = name;
    index_ = -1;
  }

 private:
  CUIString name_;
  int index_ = -1;  // -1: the default font
};

// "@font:" and an id; "@font:" alone is index 0; anything else is a decimal
// index (0 when it is no number).
ThemeFontRef ParseFontValue(const char16_t* text);

}  // namespace UiLib
