// The layered window the skinned window base puts behind a window that has a
// shadow: it paints the shadow's image description over its whole client
// area with per-pixel alpha, shortly after it is made and then on every size
// change. The window base moves, shows, hides and closes it with its window.
#pragma once

#include "ui/toolkit/core/UIString.h"
#include "ui/toolkit/manager/WindowManagerUI.h"
#include "ui/toolkit/window/WindowWnd.h"

namespace UiLib {

class CBaseShadowWindowWnd : public CWindowWnd {
 public:
  // The first rendering waits for this timer, so that the window's size has
  // settled when it draws.
  static constexpr UINT_PTR kRenderTimer = 9700;
  static constexpr UINT kRenderPeriodMs = 10;

  CBaseShadowWindowWnd();
  ~CBaseShadowWindowWnd() override;

  void SetShadowImage(const char16_t* image);
  const CUIString& GetShadowImage() const { return image_; }

  const char16_t* GetWindowClassName() const override { return u"UIShadow"; }
  UINT GetClassStyle() const override;
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

  // Draws the image description into a transparent picture of the client
  // size and hands it to the layered window.
  void Render();
  bool HasRendered() const { return renderedOnce_; }
  int GetRenderCount() const { return renders_; }

 private:
  CUIString image_;
  // Only its image table: the skin images the description names.
  CWindowManagerUI images_;
  bool renderedOnce_ = false;
  // Set from the start: the first timer tick renders.
  bool needsRender_ = true;
  bool closing_ = false;
  int renders_ = 0;
};

}  // namespace UiLib
