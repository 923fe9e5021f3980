// The toolkit's scroll bar: a track with an arrow button at each end and a
// draggable handle. A container that owns a bar gets its steps (line, page,
// position) and scrolls its items; a bar without an owner keeps its own
// position and tells the window with "scroll".
#pragma once

#include "ui/toolkit/manager/ControlUI.h"

namespace UiLib {

class CContainerUI;

class CScrollBarUI : public CControlUI {
 public:
  static constexpr UINT_PTR kRepeatTimer = 10;
  static constexpr UINT kRepeatMs = 50;
  static constexpr int kRepeatDelayTicks = 5;
  static constexpr uint32_t kFallbackFrame = 0xFF85E4FF;
  // State bits of the buttons and the handle.
  static constexpr uint32_t kStateDisabled = 4;
  static constexpr uint32_t kStateHot = 8;
  static constexpr uint32_t kStatePushed = 0x10;
  static constexpr uint32_t kStateDragging = 0x40;

  CScrollBarUI();
  ~CScrollBarUI() override;

  const char16_t* GetClass() const override;
  void* GetInterface(const char16_t* name) override;
  void SetPos(RECT rect) override;
  void SetVisible(bool visible = true) override;
  void SetEnabled(bool enabled = true) override;
  void SetFocus() override;
  void DoEvent(TEventRecordUI& event) override;
  void SetAttribute(const char16_t* name, const char16_t* value) override;
  void DoPaint(HDC dc, const RECT& paint) override;

  void SetOwner(CContainerUI* owner) { owner_ = owner; }
  CContainerUI* GetOwner() const { return owner_; }
  bool IsHorizontal() const { return horizontal_; }
  void SetHorizontal(bool horizontal = true);
  int GetScrollRange() const { return range_; }
  void SetScrollRange(int range);
  int GetScrollPos() const { return position_; }
  void SetScrollPos(int position);
  int GetLineSize() const { return lineSize_; }
  void SetLineSize(int size) { lineSize_ = size; }
  void SetShowButton1(bool show);
  void SetShowButton2(bool show);
  // "scrollbarfloat": the owner lays the bar over its content. (Named apart
  // from the control's own float flag, which means something else.)
  bool IsScrollBarFloat() const { return floating_; }
  void SetScrollBarFloat(bool floating = true) { floating_ = floating; }
  bool IsHandleHot() const { return (handleState_ & kStateHot) != 0; }
  void SetHandleMinLength(int length) { handleMinLength_ = length; }

  CUIRect GetButton1Rect() const { return button1_; }
  CUIRect GetButton2Rect() const { return button2_; }
  CUIRect GetHandleRect() const { return handle_; }
  uint32_t GetButton1State() const { return button1State_; }
  uint32_t GetButton2State() const { return button2State_; }
  uint32_t GetHandleState() const { return handleState_; }

 private:
  enum Part { kBackground, kButton1, kButton2, kHandle, kRail, kPartCount };
  enum Look { kNormal, kHot, kPushed, kDisabled, kLookCount };

  void lineBack();
  void lineForward();
  void pageStep(POINT point);
  void notifyScroll();
  int thickness() const { return horizontal_ ? fixedSize_.cy : fixedSize_.cx; }
  // Draws the state image, then the normal one; false when neither drew.
  bool drawPart(HDC dc, Part part, uint32_t state, const RECT* dest, bool asItem);

  int padding_ = 0;
  int size_ = 0;
  bool floating_ = false;
  int handleMinLength_ = 80;
  bool horizontal_ = false;
  int range_ = 100;
  int position_ = 0;
  int lineSize_ = 8;
  CContainerUI* owner_ = nullptr;
  POINT lastMouse_{};
  int dragStartPosition_ = 0;
  int repeatCount_ = 0;
  int dragOffset_ = 0;
  bool showButton1_ = true;
  bool showButton2_ = true;
  CUIRect button1_;
  CUIRect button2_;
  CUIRect handle_;
  uint32_t button1State_ = 0;
  uint32_t button2State_ = 0;
  uint32_t handleState_ = 0;
  CUIString images_[kPartCount][kLookCount];
};

}  // namespace UiLib
