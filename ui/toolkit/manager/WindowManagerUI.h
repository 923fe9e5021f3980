// The window manager: binds one native window to its tree of controls. It
// owns the root control, keeps the tree's bookkeeping (names, option groups,
// timers, focus, hover and capture), turns window messages into control
// events, paints the tree double-buffered, and delivers notifications to the
// window's receivers. The window base creates one per window and hands it
// every message first (MessageHandler).
//
// Core and bookkeeping: WindowManagerUI.cpp; message dispatch, input and
// focus: WindowManagerDispatch.cpp; painting and layout:
// WindowManagerPaint.cpp; the window's resources (colours, fonts, images,
// class defaults): WindowManagerResources.cpp.
#pragma once

#include <map>
#include <memory>

#include "platform/gdi/WindowPaint.h"
#include "platform/window/ToolTips.h"
#include "ui/toolkit/core/UIPtrArray.h"
#include "ui/toolkit/core/UIRect.h"
#include "ui/toolkit/core/UISize.h"
#include "ui/toolkit/core/UIStringPtrMap.h"
#include "ui/toolkit/manager/ControlUI.h"
#include "ui/toolkit/manager/EventRecordUI.h"
#include "ui/toolkit/render/FontRecordUI.h"
#include "ui/toolkit/manager/NotifyUI.h"
#include "ui/toolkit/manager/PaintLayerSurface.h"
#include "ui/toolkit/manager/PlatformTypes.h"
#include "ui/toolkit/render/ImageRecordUI.h"
#include "ui/toolkit/render/RenderManagerUI.h"
#include "ui/toolkit/theme/ThemeColorValue.h"
#include "ui/toolkit/theme/ThemeFontRef.h"

namespace UiLib {

class AxClient;
class AxNode;
class CUITheme;

// A timer of a control: its own id, the window and the native id the manager
// gave it; a killed record stays for a restart with the same native id.
struct TTimerRecordUI {
  CControlUI* control = nullptr;
  UINT_PTR id = 0;
  HWND window = 0;
  UINT_PTR nativeId = 0;
  bool killed = false;
};

class CWindowManagerUI : public IRenderManagerUI {
 public:
  static constexpr int kMaxTouchIds = 10;
  // Posted to the window to delete the controls of the delayed cleanup.
  static constexpr UINT kCleanupMessage = 0x8001;
  static constexpr UINT_PTR kFirstTimerCounter = 4096;

  CWindowManagerUI();
  CWindowManagerUI(const CWindowManagerUI&) = delete;
  CWindowManagerUI& operator=(const CWindowManagerUI&) = delete;
  ~CWindowManagerUI();

  // Life cycle and the tree.
  void Init(HWND window);
  bool AttachRoot(CControlUI* root);
  void BindControls(CControlUI* control, CControlUI* parent = nullptr);
  void ReleaseControl(CControlUI* control);
  void AddDelayedCleanup(CControlUI* control);
  CControlUI* GetRoot() const { return root_; }
  CControlUI* FindControlByName(const char16_t* name);
  CControlUI* FindControlAt(POINT point) const;
  HWND GetPaintWindow() const { return window_; }
  HDC GetPaintDC() const { return paintDc_; }

  // Notifications.
  void SendNotify(CControlUI* sender, const char16_t* type, WPARAM wParam = 0, LPARAM lParam = 0);
  void DispatchNotify(TNotifyRecordUI& notification);
  bool AddNotifier(INotifyUI* receiver);
  bool RemoveNotifier(INotifyUI* receiver);
  void AddContainerNotifier(CControlUI* container, INotifyUI* receiver);
  void RemoveContainerNotifier(CControlUI* container);

  // Bookkeeping.
  bool AddControlMessageFilter(IMessageFilterUI* filter);
  bool RemoveControlMessageFilter(IMessageFilterUI* filter);
  bool AddWindowMessageFilter(IMessageFilterUI* filter);
  bool RemoveWindowMessageFilter(IMessageFilterUI* filter);
  bool AddTranslateAccelerator(ITranslateAccelerator* translator);
  bool RemoveTranslateAccelerator(ITranslateAccelerator* translator);
  // Offers the message to the translators in order; true when one consumed
  // it (a message loop then does not dispatch it).
  bool TranslateAccelerator(MSG* message);
  bool AddPostPaint(CControlUI* control);
  bool RemovePostPaint(CControlUI* control);
  bool AddOptionGroup(const char16_t* group, CControlUI* control);
  CUIPtrArray* GetOptionGroup(const char16_t* group);
  void RemoveOptionGroup(const char16_t* group, CControlUI* control);
  void RemoveAllOptionGroups();
  // The accessibility registry: unique ids to the controls' accessibility
  // owners; an id is never overwritten.
  bool SetControlKey(int id, void* owner);
  bool RemoveControlKey(int id);
  void* FindControlKey(int id) const;
  // The window's accessibility root node, its owner made on first use (from
  // then on controls raise their events); null while no accessibility tree
  // is installed.
  AxNode* GetAccessibleClient();
  bool IsAccessibilityInUse() const { return accessibilityInUse_; }
  int GetAccessibilitySetting() const { return accessibilityRootRole_; }
  bool AddLayeredChild(CControlUI* control);
  bool RemoveLayeredChild(CControlUI* control);
  const CUIPtrArray& GetLayeredChildren() const { return extraControls_; }
  bool SetParentResource(CWindowManagerUI* parent);
  CWindowManagerUI* GetParentResource() const { return parentResource_; }
  CUITheme* GetWindowTheme() const { return windowTheme_.get(); }
  const TFontRecordUI& GetDefaultFontInfo() const { return defaultFont_; }

  // Resources. Colours, fonts and class defaults come from the parent
  // resource manager when there is one.
  ThemeColorValue GetDefaultDisabledColor() const;
  ThemeColorValue GetDefaultFontColor() const;
  ThemeColorValue GetDefaultLinkFontColor() const override;
  ThemeColorValue GetDefaultSelectedBkColor() const override;
  void SetDefaultDisabledColor(const ThemeColorValue& color) { disabledColor_ = color; }
  void SetDefaultFontColor(const ThemeColorValue& color) { fontColor_ = color; }
  void SetDefaultLinkFontColor(const ThemeColorValue& color) { linkColor_ = color; }
  void SetDefaultSelectedBkColor(const ThemeColorValue& color) { selectedColor_ = color; }
  // A new font record from the stock GUI font's LOGFONT (face cut to 31
  // characters, bold adds 700 to the stock weight); null when the font
  // cannot be made. Measured at once when the window has a paint DC.
  TFontRecordUI* CreateFontRecord(const char16_t* face, int size, bool bold, bool underline, bool italic);
  HFONT AddFont(const char16_t* face, int size, bool bold, bool underline, bool italic) override;
  bool SetDefaultFont(const char16_t* face, int size, bool bold, bool underline, bool italic);
  TFontRecordUI* GetDefaultFontRecord() override;
  HFONT GetFont(const ThemeFontRef& font) override;
  HFONT LoadThemeFont(const char16_t* id);
  TFontRecordUI* GetFontRecord(const ThemeFontRef& font) override;
  HFONT FindFont(const char16_t* face, int size, bool bold, bool underline, bool italic) const override;
  TFontRecordUI* GetFontRecordByHandle(HFONT font) override;
  int GetCustomFontCount() const { return customFonts_.GetSize(); }
  void RemoveAllFonts();
  TImageRecordUI* AddImage(const char16_t* name, const char16_t* type, uint32_t mask, bool scaleToDpi = true,
                           int width = 0, int height = 0);
  TImageRecordUI* GetImage(const char16_t* name, const char16_t* type, uint32_t mask, bool scale, int width,
                           int height) override;
  void RemoveAllImages();
  void AddClassDefaults(const char16_t* className, const char16_t* attributes);
  const char16_t* GetClassDefaults(const char16_t* className);
  void RemoveAllClassDefaults();
  // The language of the string tables (LoadString looks it up first).
  static void SetLanguage(uint16_t language);
  static uint16_t GetLanguage();
  // The resource module's file name up to and including its last slash;
  // empty without a resource module.
  static CUIString GetInstancePath();

  // Window attributes (the markup builder and the window base set them).
  POINT GetLastMousePoint() const override { return lastMousePoint_; }
  CUIRect GetSizeBorder() const { return sizeBox_; }
  void SetSizeBorder(RECT rect) { sizeBox_ = rect; }
  CUIRect GetCaptionArea() const { return caption_; }
  void SetCaptionArea(RECT rect) { caption_ = rect; }
  CUISize GetRoundCorner() const { return roundCorner_; }
  void SetRoundCorner(int cx, int cy) { roundCorner_ = CUISize(cx, cy); }
  CUISize GetMinTrackSize() const { return minTrack_; }
  void SetMinTrackSize(int cx, int cy) { minTrack_ = CUISize(cx, cy); }
  CUISize GetMaxTrackSize() const { return maxTrack_; }
  void SetMaxTrackSize(int cx, int cy) { maxTrack_ = CUISize(cx, cy); }
  CUISize GetInitSize() const { return initSize_; }
  void SetInitSize(int cx, int cy);
  bool IsCentreWindow() const { return centreWindow_; }
  void SetCentreWindow(bool centre) { centreWindow_ = centre; }
  void SetShowUpdateRect(bool show) { showUpdateRect_ = show; }
  bool IsShowUpdateRect() const { return showUpdateRect_; }
  void SetBackgroundTransparent(bool alphaBackground) { alphaBackground_ = alphaBackground; }
  bool IsBackgroundTransparent() const { return alphaBackground_; }
  void SetPaintLayerEnabled(bool enabled) { paintLayerEnabled_ = enabled; }
  bool IsPaintLayerEnabled() const { return paintLayerEnabled_; }
  void SetOffscreenOnly(bool only) { offscreenOnly_ = only; }
  bool IsOffscreenOnly() const { return offscreenOnly_; }
  CUIRect GetOffscreenDirtyRect() const { return offscreenDirty_; }
  void SetActivateOnClick(bool activate) { activateOnClick_ = activate; }
  bool IsActivateOnClick() const { return activateOnClick_; }
  void SetActivateOwnerOnClose(bool activate) { activateOwnerOnClose_ = activate; }
  bool IsActivateOwnerOnClose() const { return activateOwnerOnClose_; }
  void SetUseVirtualWindow(bool use) { useVirtualWindow_ = use; }
  bool IsUseVirtualWindow() const { return useVirtualWindow_; }
  bool IsFocusRectShown() const { return showFocusRect_; }
  void SetFocusRectShown(bool show) { showFocusRect_ = show; }
  bool IsLayered() const override { return layered_; }
  // The window's colour adjustment for controls with "colorhsl"; (180, 100,
  // 100) keeps colours as they are.
  void SetHSL(bool use, short hue, short saturation, short lightness) {
    useHsl_ = use;
    hue_ = hue;
    saturation_ = saturation;
    lightness_ = lightness;
  }
  void GetHSL(short* hue, short* saturation, short* lightness) const {
    *hue = hue_;
    *saturation = saturation_;
    *lightness = lightness_;
  }

  // Timers of controls (WM_TIMER becomes their timer event).
  bool SetTimer(CControlUI* control, UINT_PTR id, UINT elapse);
  bool KillTimer(CControlUI* control, UINT_PTR id);
  void KillTimersOf(CControlUI* control);
  void KillAllTimers();
  int GetTimerCount() const { return timers_.GetSize(); }

  // Message dispatch, input and focus.
  bool MessageHandler(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result);
  bool SetFocus(CControlUI* control, bool focusWindow = true);
  CControlUI* GetFocus() const { return focus_; }
  void SetFocusAfterLayout(CControlUI* control);
  void SetNextTabControl();
  // Moves the focus on to the next tab stop after the focused control (so
  // from a container to its first tab stop), wrapping round; nothing while
  // no control is focused. With the layout outdated the move waits for the
  // paint that lays out.
  void RefreshFocus();
  void SetCapture();
  void ReleaseCapture();
  bool IsCaptured() const { return mouseCaptured_; }
  void SendCaptureCancel();
  bool AddTouchId(int id);
  void RemoveTouchId(int id);
  bool IsTouchId(int id) const { return IndexOfTouchId(id) >= 0; }
  int IndexOfTouchId(int id) const;
  int TouchIdAt(int index) const;
  int GetTouchIdCount() const { return touchIdCount_; }
  bool OnMouseActivate(LRESULT& result);
  CControlUI* GetHoverControl() const { return hover_; }
  CControlUI* GetClickControl() const { return click_; }
  HWND GetToolTipWindow() const { return toolTipWindow_; }
  static uint16_t GetKeyStateFlags();

  // Painting and layout.
  void NeedUpdate() { layoutOutdated_ = true; }
  bool IsLayoutOutdated() const { return layoutOutdated_; }
  void Invalidate(const RECT& rect);
  void SetPaintLayerDirty(bool dirty) { paintLayerDirty_ = dirty; }
  bool IsPaintLayerDirty() const { return paintLayerDirty_; }
  void UpdateLayout();
  void OnPaint(const platform::gdi::PAINTSTRUCT& paint, const RECT& update);
  void OnPaintLayered();
  void SetOpacity(int value);
  int GetOpacity() const { return opacity_; }
  void SetLayered();
  bool IsPaintLayerDC(HDC dc) const;

  // The module whose resources windows are registered and loaded with (null:
  // the program).
  static HINSTANCE GetResourceInstance();
  static void SetResourceInstance(HINSTANCE instance);

 private:
  void layoutPass();
  bool onPaintMessage();
  void onMouseMove(POINT point, WPARAM wParam, LPARAM lParam);
  void onButtonDown(UINT message, WPARAM wParam, LPARAM lParam);
  bool onMouseHover(LPARAM lParam);
  void onTouch(WPARAM wParam, LPARAM lParam);
  void onPrintClient(HDC dc, LPARAM flags);
  void hideToolTip();
  void deleteSurfaces();
  void takeKeyboardFocus();
  TTimerRecordUI* findTimer(CControlUI* control, UINT_PTR id);
  void measure(TFontRecordUI* record);
  void sendEvent(CControlUI* control, int type, POINT point, WPARAM wParam = 0, LPARAM lParam = 0,
                 uint16_t keyState = 0, char16_t key = 0);

  HWND window_ = 0;
  int opacity_ = 255;
  HDC paintDc_ = nullptr;
  HDC offscreenDc_ = nullptr;
  HDC backgroundDc_ = nullptr;
  HBITMAP offscreenBitmap_ = nullptr;
  HBITMAP backgroundBitmap_ = nullptr;
  std::unique_ptr<PaintLayerSurface> paintLayer_;
  HWND toolTipWindow_ = 0;
  platform::window::TOOLINFOW toolInfo_{};
  CUIString toolTipText_;  // the tool's text while the tip shows it
  bool showUpdateRect_ = false;
  CControlUI* root_ = nullptr;
  CControlUI* focus_ = nullptr;
  CControlUI* hover_ = nullptr;
  CControlUI* click_ = nullptr;
  CControlUI* key_ = nullptr;
  CControlUI* touch_ = nullptr;
  POINT lastMousePoint_{-1, -1};
  CUISize minTrack_;
  CUISize maxTrack_;
  CUISize initSize_;
  CUIRect sizeBox_;
  CUISize roundCorner_;
  CUIRect caption_;
  UINT_PTR timerCounter_ = kFirstTimerCounter;
  bool layoutOutdated_ = false;
  bool focusMovePending_ = false;
  bool alphaBackground_ = true;
  bool mouseTracking_ = false;
  bool mouseCaptured_ = false;
  bool useVirtualWindow_ = false;
  bool showFocusRect_ = false;
  bool layered_ = false;
  bool useHsl_ = false;
  short hue_ = 180;
  short saturation_ = 100;
  short lightness_ = 100;
  uint8_t layeredAlpha_ = 255;
  int accessibilityRootRole_ = 10;
  bool activateOnClick_ = true;
  bool activateOwnerOnClose_ = true;
  int touchIds_[kMaxTouchIds] = {};
  int touchIdCount_ = 0;
  bool centreWindow_ = true;
  bool paintLayerEnabled_ = false;
  bool paintLayerDirty_ = false;
  bool offscreenOnly_ = false;
  CUIRect offscreenDirty_;
  CUIPtrArray notifiers_;
  std::map<CControlUI*, INotifyUI*> containerRoutes_;
  CUIPtrArray timers_;
  CUIPtrArray controlFilters_;
  CUIPtrArray windowFilters_;
  CUIPtrArray translators_;
  CUIPtrArray postPaint_;
  CUIPtrArray delayedCleanup_;
  CUIStringPtrMap names_;
  CUIStringPtrMap optionGroups_;
  CWindowManagerUI* parentResource_ = nullptr;
  TFontRecordUI defaultFont_;
  ThemeColorValue disabledColor_{0xFFA7A6AA};
  ThemeColorValue fontColor_{0xFF000000};
  ThemeColorValue linkColor_{0xFF0000FF};
  ThemeColorValue selectedColor_{0xFFBAE4FF};
  CUIPtrArray customFonts_;        // owned TFontRecordUI, by index
  CUIStringPtrMap themeFonts_;     // theme font id -> owned TFontRecordUI
  CUIStringPtrMap images_;         // skin path -> owned TImageRecordUI
  CUIStringPtrMap classDefaults_;  // class name -> owned CUIString
  std::unique_ptr<CUITheme> windowTheme_;
  void* msimg32_ = nullptr;
  std::map<int, void*> accessibilityRegistry_;
  bool accessibilityInUse_ = false;
  AxClient* accessibilityClient_ = nullptr;
  CUIPtrArray extraControls_;
};

}  // namespace UiLib
