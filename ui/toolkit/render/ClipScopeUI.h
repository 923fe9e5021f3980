// A clip for the length of a paint step: Generate narrows the DC's clip to a
// rectangle (GenerateRound to a rounded one) and the destructor puts the
// clip that was in force back.
#pragma once

#include "platform/gdi/Gdi.h"

namespace UiLib {

class CClipScopeUI {
 public:
  CClipScopeUI() = default;
  CClipScopeUI(const CClipScopeUI&) = delete;
  CClipScopeUI& operator=(const CClipScopeUI&) = delete;
  ~CClipScopeUI();

  static void Generate(platform::gdi::HDC dc, const platform::gdi::RECT& rect, CClipScopeUI& scope);
  // The DC's clip meets the rounded item rectangle (right and bottom
  // included); the scope keeps that region met with the paint rectangle
  // for UseOuterEnd.
  static void GenerateRound(platform::gdi::HDC dc, const platform::gdi::RECT& paint, const platform::gdi::RECT& item,
                            int width, int height, CClipScopeUI& scope);
  // Paint outside the item for a while, then narrow the clip again.
  static void UseOuterBegin(platform::gdi::HDC dc, CClipScopeUI& scope);
  static void UseOuterEnd(platform::gdi::HDC dc, CClipScopeUI& scope);

 private:
  void savePrevious(platform::gdi::HDC dc);

  platform::gdi::RECT rect_{};
  platform::gdi::HDC dc_ = nullptr;
  platform::gdi::HRGN region_ = nullptr;
  platform::gdi::HRGN previous_ = nullptr;
  bool generated_ = false;
};

}  // namespace UiLib
