// The drop shadow of a frameless window: a layered pop-up that never takes
// input or activation, follows its owner 19 pixels wider on every side and
// shows a nine-grid shadow image from the skin (one while the owner is
// active, another while it is not); its region leaves the owner's area to
// the owner.
#pragma once

#include <memory>

#include "ui/toolkit/manager/PlatformTypes.h"
#include "ui/toolkit/render/ImageRecordUI.h"

namespace Plenko {

// What a window of the "basepopupshadow" class asks of the object it was
// made for; unhandled messages get the default processing.
class ITestWindow {
 public:
  virtual bool HandleWindowMessage(UiLib::HWND window, UiLib::UINT message, UiLib::WPARAM wParam, UiLib::LPARAM lParam,
                                   UiLib::LRESULT* result) = 0;

 protected:
  ~ITestWindow() = default;
};

// Registers the "basepopupshadow" class (again, when it was registered).
void RegisterPopupShadowClass();

class CPopupShadowBorder : public ITestWindow {
 public:
  static constexpr int kExtent = 19;  // around the owner, each side
  static constexpr int kMargin = 24;  // of the nine-grid images
  static constexpr const char16_t* kActiveImage = u"Plenko\\shadow\\shadow_main_focus.png";
  static constexpr const char16_t* kInactiveImage = u"Plenko\\shadow\\shadow_main_nofocus.png";

  CPopupShadowBorder();
  ~CPopupShadowBorder();
  bool HandleWindowMessage(UiLib::HWND window, UiLib::UINT message, UiLib::WPARAM wParam, UiLib::LPARAM lParam,
                           UiLib::LRESULT* result) override;

  void Create(UiLib::HWND owner);
  void UpdatePosition(const void* windowPos);
  void Draw(bool active);
  // The active image, nine-grid, into a DC and rectangle (message 0xBEE).
  void PaintInto(UiLib::HDC dc, const UiLib::RECT& rect);
  void Destroy();

  UiLib::HWND GetWindow() const { return window_; }
  bool IsVisible() const { return visible_; }
  int GetDrawCount() const { return draws_; }
  bool GetLastActive() const { return lastActive_; }

 private:
  // One shadow image, nine-grid, over the rectangle (nothing without it).
  static void paintImage(UiLib::HDC dc, const UiLib::RECT& rect, const UiLib::TImageRecordUI* image);

  UiLib::HWND window_ = 0;
  UiLib::HWND owner_ = 0;
  bool visible_ = false;
  std::unique_ptr<UiLib::TImageRecordUI> active_, inactive_;
  UiLib::RECT lastRect_{};
  bool lastActive_ = false;
  bool drawn_ = false;
  int draws_ = 0;
};

// The shadow of one window, driven by that window's messages.
class ShadowOwner {
 public:
  static constexpr UiLib::UINT kPaintShadowMessage = 0xBEE;

  UiLib::LRESULT ProcessMessage(UiLib::HWND window, UiLib::UINT message, UiLib::WPARAM wParam, UiLib::LPARAM lParam,
                                bool* handled);
  CPopupShadowBorder& Border() { return border_; }

 private:
  CPopupShadowBorder border_;
  bool active_ = false;
  bool neverActivates_ = false;
  bool paintedOnce_ = false;
};

}  // namespace Plenko
