// A vertical layout that also distributes its items along the column (start,
// centre, end, space around, between or evenly) and places each across it
// (start, centre, end). Class and interface stay the vertical layout's.
#pragma once

#include "ui/toolkit/controls/VerticalLayoutUI.h"

namespace Plenko {

class CColumnLayoutUI : public UiLib::CVerticalLayoutUI {
 public:
  enum MainAxis { kStart = 0, kCenter = 1, kEnd = 2, kSpaceAround = 3, kSpaceBetween = 4, kSpaceEvenly = 5 };

  void SetAttribute(const char16_t* name, const char16_t* value) override;
  void SetPos(UiLib::RECT rect) override;
  int GetMainAxisAlign() const { return mainAxis_; }
  int GetCrossAxisAlign() const { return crossAxis_; }

 private:
  int mainAxis_ = kStart;
  int crossAxis_ = kStart;
};

}  // namespace Plenko
