// The base of every control. A window is a tree of controls: containers hold
// their items, and each control knows its parent and the window manager of
// its window, which routes input to it, paints it, keeps its focus and timers
// and delivers its notifications. Every change ends in one of two requests:
// repaint (Invalidate) or re-layout (NeedUpdate, RequestParentLayout);
// controls never paint or lay out inside their setters.
//
// The virtual operations keep the order derived controls override them in.
// Painting steps, attribute parsing, styles and accessibility come with
// their own parts of the toolkit; here they are the seams those fill (the
// steps paint nothing, unknown attributes are ignored, no accessibility
// object is made while the window has no accessibility client).
#pragma once

#include <cstdint>

#include "ui/toolkit/core/EventSource.h"
#include "ui/toolkit/core/UIRect.h"
#include "ui/toolkit/core/UISize.h"
#include "ui/toolkit/core/UIString.h"
#include "ui/toolkit/manager/EventRecordUI.h"
#include "ui/toolkit/manager/PlatformTypes.h"
#include "ui/toolkit/theme/StyleTarget.h"
#include "ui/toolkit/theme/ThemeColorValue.h"

namespace UiLib {

class CWindowManagerUI;
class AxControl;
class AxNodeData;
struct AxActionData;

// FindControl flags.
enum FindFlagsUI : uint32_t {
  kFindAll = 0,
  kFindVisible = 1,
  kFindEnabled = 2,
  kFindHitTest = 4,
  kFindTopFirst = 8,          // containers: items from the last to the first
  kFindTab = 16,              // containers: a tab-stop search
  kFindMeFirst = 0x80000000,  // containers: the container before its items
};

// GetControlFlags bits.
enum ControlFlagsUI : uint32_t {
  kControlTabStop = 1,
  kControlSetCursor = 2,
};

using FindControlProc = CControlUI* (*)(CControlUI* control, void* data);

// A float control that follows its parent's size changes (containers place it).
struct TRelativePosUI {
  bool relative = false;
  CUISize parentSize;
  int moveX = 0;  // percent
  int moveY = 0;
  int zoomX = 0;
  int zoomY = 0;
};

// Layout gravity bits (read by the relative layout).
enum GravityUI : int {
  kGravityLeft = 1,
  kGravityCenterHorizontal = 2,
  kGravityRight = 4,
  kGravityTop = 8,
  kGravityCenterVertical = 16,
  kGravityBottom = 32,
};

class CControlUI : public IStyleTarget {
 public:
  static constexpr int kMaxSize = 999999;
  static constexpr int kWrapContent = -1;

  CControlUI();
  CControlUI(const CControlUI&) = delete;
  CControlUI& operator=(const CControlUI&) = delete;

  // Handler lists (see the table of the data model): Init, Destroy and Size
  // get the control, Event the event record (false consumes it), Notify the
  // notification record, Visibility a pointer to the new visible flag.
  CEventSourceUI InitHandlers;
  CEventSourceUI DestroyHandlers;
  CEventSourceUI SizeHandlers;
  CEventSourceUI EventHandlers;
  CEventSourceUI NotifyHandlers;
  CEventSourceUI VisibilityHandlers;

  void ApplyStyleAttribute(const char16_t* name, const char16_t* value) override;
  virtual ~CControlUI();

  virtual CUIString GetName() const;
  virtual void SetName(const char16_t* name);
  virtual const char16_t* GetClass() const;
  virtual void* GetInterface(const char16_t* name);
  virtual void* GetInterfaceInAncestors(const char16_t* name);
  virtual uint32_t GetControlFlags() const;
  virtual bool Activate();
  virtual CWindowManagerUI* GetManager() const;
  virtual void SetManager(CWindowManagerUI* manager, CControlUI* parent, bool init = true);
  virtual CControlUI* GetParent() const;
  virtual void GetAccessibleNodeData(AxNodeData* data);
  virtual CControlUI* GetNodeParent();
  virtual int GetNodeChildCount();
  virtual CControlUI* GetNodeChildAt(int index);
  virtual bool DoAccessibleAction(const AxActionData& action);

  virtual CUIString GetText() const;
  virtual void SetText(const char16_t* text);

  virtual const CUIRect& GetPaintRect() const;
  virtual const CUIRect& GetPos() const;
  virtual void SetPos(RECT rect);
  virtual CUISize MeasureContent(int cx, int cy);
  virtual CUISize MeasureWrapContent(RECT rect);
  virtual int GetWidth() const;
  virtual int GetHeight() const;
  virtual int GetX() const;
  virtual int GetY() const;
  virtual CUIRect GetPadding() const;
  virtual void SetPadding(int left, int top, int right, int bottom);
  virtual CUISize GetFixedXY() const;
  virtual void SetFixedXY(int cx, int cy);
  virtual int GetFixedWidth() const;
  virtual void SetFixedWidth(int cx);
  virtual int GetFixedHeight() const;
  virtual void SetFixedHeight(int cy);
  virtual int GetMinWidth() const;
  virtual void SetMinWidth(int cx);
  virtual int GetMaxWidth() const;
  virtual void SetMaxWidth(int cx);
  virtual int GetMinHeight() const;
  virtual void SetMinHeight(int cy);
  virtual int GetMaxHeight() const;
  virtual void SetMaxHeight(int cy);
  virtual void SetRelativePos(int moveX, int moveY, int zoomX, int zoomY);
  virtual void SetRelativeParentSize(int cx, int cy);
  virtual TRelativePosUI GetRelativePos() const;
  virtual bool IsRelativePos() const;
  virtual void Move(int dx, int dy);

  virtual CUIString GetToolTip() const;
  virtual void SetToolTip(const char16_t* text);
  virtual void SetToolTipWidth(int width);
  virtual int GetToolTipWidth() const;
  virtual char16_t GetShortcut() const;
  virtual void SetShortcut(char16_t ch);
  virtual bool IsContextMenuUsed() const;
  virtual void SetContextMenuUsed(bool used);
  virtual const CUIString& GetUserData() const;
  virtual void SetUserData(const char16_t* text);
  virtual uintptr_t GetUserTag() const;
  virtual void SetUserTag(uintptr_t tag);

  virtual void SetStyle(const char16_t* name);
  virtual const char16_t* GetDefaultStyleName() const;
  virtual void ApplyDefaultStyle();
  virtual void ApplyStyle(bool reapply);
  virtual void ReapplyStyle();
  virtual void SetThemeImage(const char16_t* name);
  virtual void ApplyThemeImage();

  virtual bool IsVisible() const;
  virtual bool IsSelfVisible() const;
  virtual void SetVisible(bool visible = true);
  virtual void SetInternVisible(bool visible = true);
  virtual bool IsEnabled() const;
  virtual void SetEnabled(bool enabled = true);
  virtual bool IsMouseEnabled() const;
  virtual void SetMouseEnabled(bool enabled = true);
  virtual bool IsKeyboardEnabled() const;
  virtual void SetKeyboardEnabled(bool enabled = true);
  virtual bool IsFocusRectShown() const;
  virtual bool IsFocused() const;
  virtual void SetFocus();
  virtual bool IsFloat() const;
  virtual void SetFloat(bool isFloat = true);
  virtual void SetMatchParent(bool match);
  virtual bool IsMatchParent() const;
  virtual bool IsDescendantOf(const CControlUI* control, bool includeSelf) const;
  virtual bool IsInited() const;

  virtual void SetAccessibleNameFrom(CControlUI* control);
  virtual void SetAccessibleValueFrom(CControlUI* control);
  virtual void SetAccessibleName(const char16_t* text);
  virtual CUIString GetAccessibleName() const;
  virtual void SetAccessibleValue(const char16_t* text);
  virtual CUIString GetAccessibleValue() const;
  virtual void SetAccessibleRole(const char16_t* text);
  virtual CUIString GetAccessibleRole() const;

  virtual CControlUI* FindControl(FindControlProc proc, void* data, uint32_t flags);
  virtual void NeedUpdate();

  virtual void Init();
  virtual void DoInit();
  virtual void DoUninit();
  virtual void Event(TEventRecordUI& event);
  virtual void DoEvent(TEventRecordUI& event);
  virtual void OnBeforeApplyAttributes();
  virtual void SetAttribute(const char16_t* name, const char16_t* value);
  virtual CUISize EstimateSize(CUISize available);

  virtual void DoPaint(HDC dc, const RECT& paint);
  virtual void PaintBkColor(HDC dc);
  virtual void PaintBkImage(HDC dc);
  virtual void PaintStatusImage(HDC dc);
  virtual void PaintCoverImage(HDC dc);
  virtual void PaintText(HDC dc);
  virtual void PaintBorder(HDC dc);
  virtual void PaintFocusRect(HDC dc);
  virtual void SetPaintFocusRect(bool paint);
  virtual bool IsPaintFocusRect() const;
  virtual void DoPostPaint(HDC dc, const RECT& paint);

  virtual void SetPosScaled(RECT rect);
  virtual void SetPaddingScaled(int left, int top, int right, int bottom);
  virtual void SetFixedXYScaled(int cx, int cy);
  virtual void SetFixedWidthScaled(int cx);
  virtual void SetFixedHeightScaled(int cy);
  virtual void SetMinWidthScaled(int cx);
  virtual void SetMaxWidthScaled(int cx);
  virtual void SetMinHeightScaled(int cy);
  virtual void SetMaxHeightScaled(int cy);
  // Scaled like the others; nothing in the toolkit takes such points, so they
  // are kept (GetScaledPoints) and request nothing.
  virtual void SetPointPairScaled(int x1, int y1, int x2, int y2);
  virtual void SetPointScaled(int x, int y);

  virtual int GetAccessibleUniqueId();
  virtual AxControl* GetAxControl();
  virtual void ReleaseAxControl();
  // Paints the control into its snapshot: a bitmap of its size in the
  // snapshot DC and, with the GDI+ copy, a 32-bit ARGB GDI+ bitmap one pixel
  // larger each way (answered; null without it).
  virtual void* RenderToBitmap(bool withGdiplus);
  HBITMAP GetSnapshotBitmap() const { return snapshotBitmap_; }

  // Repaint and re-layout requests.
  void Invalidate();
  void RequestParentLayout();
  void Uninit();
  bool IsUpdateNeeded() const { return updateNeeded_; }

  // Wrap-content measurement of the layouts.
  CUISize MeasureWrapSize(int cx, int cy);
  void StoreWrapSize(CUISize size);

  // The virtual-window name: the own one, else the nearest ancestor's.
  void SetVirtualWindow(const char16_t* name);
  CUIString GetVirtualWindow() const;
  // 0 (fixed) or kWrapContent per axis.
  int GetWidthMode() const { return widthMode_; }
  int GetHeightMode() const { return heightMode_; }
  int GetLayoutGravity() const { return gravity_; }
  void SetLayoutGravity(int gravity) { gravity_ = gravity; }
  void SetTopRightGravity();
  void SetLeafLayer(bool leaf) { leafLayer_ = leaf; }
  bool IsLeafLayer() const { return leafLayer_; }
  void RaiseAccessibilityEvent(int code);
  // Draws an image string over the item rectangle, clipped to the paint
  // rectangle; false when it could not be drawn.
  bool DrawImage(HDC dc, const char16_t* image, const char16_t* modify = nullptr);
  uint32_t AdjustColor(uint32_t argb) const;
  // False for a leaf-layer control while the manager paints anything but its
  // paint-layer DC.
  bool IsPaintableInto(HDC dc) const;
  void EnsureAxControl();

  // Applies attributes written as name="value" pairs separated by single
  // blanks, or "@style:" and a style name; answers the control.
  CControlUI* ApplyAttributeText(const char16_t* text);

  // Colour, image and border values; each change repaints only.
  void SetBkColor(const ThemeColorValue& color);
  void SetBkColor2(const ThemeColorValue& color);
  void SetBkColor3(const ThemeColorValue& color);
  void SetBorderColor(const ThemeColorValue& color);
  void SetFocusBorderColor(const ThemeColorValue& color);
  // Per-side border lines (left, top, right, bottom) and their pen style.
  void SetBorderRect(RECT sides);
  CUIRect GetBorderRect() const { return sideBorders_; }
  void SetLeftBorderSize(int size);
  void SetTopBorderSize(int size);
  void SetRightBorderSize(int size);
  void SetBottomBorderSize(int size);
  void SetBorderStyle(int style);
  int GetBorderStyle() const { return borderStyle_; }
  void SetBkColor(uint32_t argb);
  void SetBkColor2(uint32_t argb);
  void SetBkColor3(uint32_t argb);
  const ThemeColorValue& GetBkColor() const { return bkColor_; }
  const ThemeColorValue& GetBkColor2() const { return bkColor2_; }
  const ThemeColorValue& GetBkColor3() const { return bkColor3_; }
  void SetBorderColor(uint32_t argb);
  void SetFocusBorderColor(uint32_t argb);
  const ThemeColorValue& GetBorderColor() const { return borderColor_; }
  const ThemeColorValue& GetFocusBorderColor() const { return focusBorderColor_; }
  void SetBkImage(const char16_t* image);
  void SetForeImage(const char16_t* image);
  const CUIString& GetBkImage() const { return bkImage_; }
  const CUIString& GetForeImage() const { return foreImage_; }
  void SetBorderSize(int size);
  int GetBorderSize() const { return borderSize_; }
  void SetBorderRound(CUISize round);
  CUISize GetBorderRound() const { return borderRound_; }
  void SetColorHSL(bool hsl);
  bool IsColorHSL() const { return colorHsl_; }
  CUISize GetScaledPoints(int which) const { return scaledPoints_[which]; }

 protected:
  // Without a parent, NeedUpdate of the control itself; with one, the parent's
  // NeedUpdate and Invalidate.
  void layOut();

  CWindowManagerUI* manager_ = nullptr;
  CControlUI* parent_ = nullptr;
  CUIString virtualWindow_;
  CUIString name_;
  CUIString styleName_;
  CUIString themeImageName_;
  CUIString accessibleName_;
  CUIString accessibleValue_;
  CUIString accessibleRole_;
  bool updateNeeded_ = true;
  bool wrapMeasureNeeded_ = true;
  bool menuUsed_ = false;
  CUIRect item_;
  CUIRect padding_;
  CUISize fixedXY_;
  CUISize fixedSize_;
  int widthMode_ = 0;
  int heightMode_ = 0;
  CUISize minSize_;
  CUISize maxSize_{kMaxSize, kMaxSize};
  bool visible_ = true;
  bool internVisible_ = true;
  bool enabled_ = true;
  bool mouseEnabled_ = true;
  bool keyboardEnabled_ = true;
  bool focused_ = false;
  bool paintFocusRect_ = true;
  bool float_ = false;
  bool sizeHandlersGuard_ = false;
  bool focusRectStep_ = true;  // containers paint theirs after their items
  bool matchParent_ = false;
  bool defaultStyleApplied_ = false;
  TRelativePosUI relativePos_;
  bool inited_ = false;
  CUIString text_;
  CUIString toolTip_;
  char16_t shortcut_ = 0;
  CUIString userData_;
  uintptr_t userTag_ = 0;
  ThemeColorValue bkColor_;
  ThemeColorValue bkColor2_;
  ThemeColorValue bkColor3_;
  CUIString bkImage_;
  CUIString foreImage_;
  ThemeColorValue borderColor_;
  ThemeColorValue focusBorderColor_;
  bool colorHsl_ = false;
  int borderSize_ = 0;
  int borderStyle_ = 0;
  int toolTipWidth_ = 300;
  CUISize borderRound_;
  CUIRect paintRect_;
  CUIRect sideBorders_;
  int gravity_ = kGravityLeft | kGravityTop;
  AxControl* axControl_ = nullptr;
  bool leafLayer_ = false;
  HDC snapshotDc_ = nullptr;
  HBITMAP snapshotBitmap_ = nullptr;
  HBITMAP snapshotReplaced_ = nullptr;
  void* snapshotGdiplus_ = nullptr;
  CUISize scaledPoints_[2];
};

// A "text" or "tooltip" value with its "@str" reference resolved: the
// string of the numeric id after the first colon from the sixth character
// on, when it loads; otherwise the value as written.
CUIString ResolveStringValue(const char16_t* value);
// That id (0 when there is none or anything but digits follows the colon).
uint32_t ParseStringId(const char16_t* value);
// Four scaled numbers X, Y, X, Y, each one character after the previous
// (all zero for an empty value).
CUIRect ParseScaledRect(const char16_t* value);

}  // namespace UiLib
