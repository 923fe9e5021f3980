// The toast: a non-activating layered popup with an icon and one line of
// text, shown over the document window for a few seconds and gone by
// itself. One toast per parent at a time; showing a new one closes the old.
#pragma once

#include <string>

#include "apps/docviewer/window/AttachParentWndBase.h"

namespace pagrin {

class RectToastWnd : public AttachParentWndBase {
 public:
  static constexpr UiLib::UINT_PTR kCloseTimerId = 116400;
  static constexpr int kBaseSize = 84;
  static constexpr int kTextMargin = 6;
  static constexpr unsigned kIconResource = 113;
  enum Align : int {
    kKeepLeft = 1,
    kKeepTop = 2,
    kAlignRight = 4,
    kAlignBottom = 8,
    kCentreVertically = 0x10,
    kCentreHorizontally = 0x20,
  };

  RectToastWnd(const std::u16string& text, UiLib::CWindowManagerUI* parentManager);
  ~RectToastWnd() override;

  const char16_t* GetWindowClassName() const override { return u"RectToastWnd"; }
  const char16_t* GetSkinFolder() override { return u""; }
  const char16_t* GetSkinFile() override { return u"Plenko\\toast\\RectToastWnd.xml"; }
  void AdjustWindowPosFlags(UiLib::UINT* flags) override;
  UiLib::LRESULT HandleMessage(UiLib::UINT message, UiLib::WPARAM wParam, UiLib::LPARAM lParam) override;
  bool CalcRectFromParent(int left, int top, int right, int bottom, int* x, int* y, int* width, int* height) override;
  void Notify(UiLib::TNotifyRecordUI& notification) override;

  RectToastWnd* SetIcon(const char16_t* image, int width, int height);
  void Show();

  // Set between creation and Show.
  int durationMs = 3000;
  int alignFlags = kCentreHorizontally | kCentreVertically;
  bool relativeToParent = false;
  int xOffset = 0, yOffset = 0;
  UiLib::RECT referenceRect{};
  int fixedWidth = 0, fixedHeight = 0;

  // The toast shown over this parent, if any.
  static RectToastWnd* CurrentFor(UiLib::CWindowManagerUI* parentManager);

 private:
  int measureTextWidth();

  std::u16string text_;
  UiLib::CControlUI* iconLayout_ = nullptr;
  UiLib::CControlUI* icon_ = nullptr;
  UiLib::CControlUI* loadingLayout_ = nullptr;
  UiLib::CControlUI* content_ = nullptr;
};

// A toast over the parent's window, its native window made and hidden.
RectToastWnd* CreateRectToast(const std::u16string& text, UiLib::CWindowManagerUI* parentManager);

}  // namespace pagrin
