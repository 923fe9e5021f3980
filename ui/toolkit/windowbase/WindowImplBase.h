// The skinned window base: a native window without a system frame that owns
// one window manager, builds its control tree from a markup file of the skin
// when the window is created, sizes and places itself from the root, hit-tests
// its caption and sizing borders from the manager's settings, routes control
// notifications through its notification map and offers one hook per window
// message for derived windows.
#pragma once

#include <memory>

#include "ui/toolkit/builder/BuilderInterfaces.h"
#include "ui/toolkit/manager/WindowManagerUI.h"
#include "ui/toolkit/window/WindowWnd.h"
#include "ui/toolkit/windowbase/BaseShadowWindowWnd.h"
#include "ui/toolkit/windowbase/NotifyPump.h"

namespace UiLib {

class WindowImplBase : public CWindowWnd,
                       public CNotifyPump,
                       public INotifyUI,
                       public IMessageFilterUI,
                       public IDialogBuilderCallback {
 public:
  // The message box text when no control tree could be built.
  static constexpr const char16_t* kLoadFailedText = u"加载资源文件失败";
  static constexpr const char16_t* kMessageCaption = u"UiLib";
  static constexpr int kNoRootExitCode = 1;

  // How the process ends when a window has no root (tests replace it);
  // null restores the default, std::exit.
  using ExitHook = void (*)(int code);
  static void SetExitHook(ExitHook hook);

  WindowImplBase();
  ~WindowImplBase() override;

  const NotifyMap* GetMessageMap() const override;
  static const NotifyMap* GetThisMessageMap();

  UINT GetClassStyle() const override;
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
  void OnFinalMessage(HWND window) override;

  virtual void InitWindow() {}
  virtual void OnClick(TNotifyRecordUI& notification);
  virtual const char16_t* GetSkinFolder() = 0;
  virtual const char16_t* GetSkinFile() = 0;
  virtual const char16_t* GetSecondarySkinFile() { return u""; }
  virtual LRESULT ResponseDefaultKeyEvent(WPARAM key);
  virtual LRESULT OnThemeChanged();
  // The skin source. Skin files are read through the loader the program
  // installed in every case; the zip package that 2 and 4 select is only
  // recorded (core/SkinResource.h).
  static constexpr int kSkinLoader = 1;       // the loader alone
  static constexpr int kSkinZipFile = 2;      // selects the zip file GetZipFileName names
  static constexpr int kSkinResourceId = 3;   // the markup name is a decimal resource number
  static constexpr int kSkinZipResource = 4;  // selects the "ZIPRES" resource GetResourceID names
  static constexpr const char16_t* kZipResourceType = u"ZIPRES";
  virtual int GetResourceType() const { return kSkinLoader; }
  virtual const char16_t* GetZipFileName() const { return u""; }
  virtual const char16_t* GetResourceID() const { return u""; }

  // One hook per message; `handled` starts true.
  virtual LRESULT OnClose(UINT message, WPARAM wParam, LPARAM lParam, bool& handled);
  virtual LRESULT OnDestroy(UINT message, WPARAM wParam, LPARAM lParam, bool& handled);
  virtual LRESULT OnNcActivate(UINT message, WPARAM wParam, LPARAM* lParam, bool& handled);
  virtual LRESULT OnNcCalcSize(UINT message, WPARAM wParam, LPARAM lParam, bool& handled);
  virtual LRESULT OnNcPaint(UINT message, WPARAM wParam, LPARAM lParam, bool& handled);
  virtual LRESULT OnNcHitTest(UINT message, WPARAM wParam, LPARAM lParam, bool& handled);
  virtual LRESULT OnGetMinMaxInfo(UINT message, WPARAM wParam, LPARAM lParam, bool& handled);
  virtual LRESULT OnMouseWheel(UINT message, WPARAM wParam, LPARAM lParam, bool& handled);
  virtual LRESULT OnMouseHover(UINT message, WPARAM wParam, LPARAM lParam, bool& handled);
  virtual LRESULT OnMouseActivate(UINT message, WPARAM wParam, LPARAM lParam, bool& handled);
  virtual LRESULT OnActivate(UINT message, WPARAM wParam, LPARAM lParam, bool& handled);
  virtual LRESULT OnSize(UINT message, WPARAM wParam, LPARAM lParam, bool& handled);
  virtual LRESULT OnChar(UINT message, WPARAM wParam, LPARAM lParam, bool& handled);
  virtual LRESULT OnSysCommand(UINT message, WPARAM wParam, LPARAM lParam, bool& handled);
  virtual LRESULT OnCreate(UINT message, WPARAM wParam, LPARAM lParam, bool& handled);
  virtual LRESULT OnKeyDown(UINT message, WPARAM wParam, LPARAM lParam, bool& handled);
  virtual LRESULT OnKillFocus(UINT message, WPARAM wParam, LPARAM lParam, bool& handled);
  virtual LRESULT OnSetFocus(UINT message, WPARAM wParam, LPARAM lParam, bool& handled);
  virtual LRESULT OnLButtonDown(UINT message, WPARAM wParam, LPARAM lParam, bool& handled);
  virtual LRESULT OnLButtonUp(UINT message, WPARAM wParam, LPARAM lParam, bool& handled);
  virtual LRESULT OnMouseMove(UINT message, WPARAM wParam, LPARAM lParam, bool& handled);
  virtual LRESULT OnMove(UINT message, WPARAM wParam, LPARAM lParam, bool& handled);
  virtual LRESULT OnPaint(UINT message, WPARAM wParam, LPARAM lParam, bool& handled);
  virtual LRESULT OnSetCursor(UINT message, WPARAM wParam, LPARAM lParam, bool& handled);
  virtual LRESULT OnWindowPosChanging(UINT message, WPARAM wParam, LPARAM lParam, bool& handled);
  virtual LRESULT OnTouch(UINT message, WPARAM wParam, LPARAM lParam, bool& handled);
  virtual LRESULT OnGetObject(UINT message, WPARAM wParam, LPARAM lParam, bool& handled);
  virtual LRESULT HandleCustomMessage(UINT message, WPARAM wParam, LPARAM lParam, bool& handled);
  virtual DWORD GetStyle();
  virtual void AdjustWindowPosFlags(UINT* flags) { (void)flags; }
  virtual CControlUI* CreateRoot();
  virtual void OnSecondaryRootCreated(CControlUI* root) { (void)root; }
  // Shows or hides the shadow window first (never taking the focus), then
  // the window.
  virtual void ShowWindow(bool show = true, bool takeFocus = true, bool modal = false);
  // With a shadow, its window comes first, at the same rectangle, and owns
  // the window.
  using CWindowWnd::Create;
  virtual HWND Create(HWND parent, const char16_t* name, DWORD style, DWORD exStyle, int x, int y, int width,
                      int height, platform::window::HMENU menu = nullptr);

  // INotifyUI: the manager delivers every notification of the window here.
  void Notify(TNotifyRecordUI& notification) override;
  void DispatchNotify(TNotifyRecordUI& notification) { Notify(notification); }
  // IMessageFilterUI: Return and Escape key-downs answer
  // ResponseDefaultKeyEvent; the manager keeps the filter without calling it.
  LRESULT MessageHandler(UINT message, WPARAM wParam, LPARAM lParam, bool& handled) override;
  // IDialogBuilderCallback: the base knows no custom controls.
  CControlUI* CreateControl(const char16_t* className) override;

  CWindowManagerUI& GetManager() { return manager_; }
  bool IsCreated() const { return created_; }
  const RECT& GetRestoreRect() const { return restoreRect_; }
  int GetResourceSelection() const { return resourceSelection_; }
  void SetActivatable(bool activatable) { activatable_ = activatable; }
  CBaseShadowWindowWnd* GetShadowWindow() const { return shadow_.get(); }
  void SetInitialPosition(int x, int y) {
    initialX_ = x;
    initialY_ = y;
  }

 protected:
  // A shadow drawn from this image description behind the window, and
  // pure red made transparent in the window; before Create.
  void EnableShadow(const char16_t* description) {
    shadowEnabled_ = 1;
    shadowDescription_ = std::make_unique<CUIString>(description);
  }

  // Sizes the window to its root control (run at creation).
  void FitToRoot() { fitToRoot(); }

  CWindowManagerUI manager_;

 private:
  CControlUI* buildFromFile(const char16_t* file);
  // Copies the "ZIPRES" resource into the in-memory package and selects it;
  // false when it is missing, cannot be loaded or is empty.
  bool selectZipResource();
  void fitToRoot();
  void placeOnScreen();
  void showMaxRestoreButtons(bool maximised);
  RECT workAreaFor(DWORD flags);

  // Follows the window's position and size.
  void moveShadow(UINT flags);

  std::unique_ptr<CBaseShadowWindowWnd> shadow_;
  std::unique_ptr<CUIString> shadowDescription_;
  int shadowEnabled_ = 0;
  int initialX_ = 0, initialY_ = 0;
  bool created_ = false;
  RECT restoreRect_{};
  bool activatable_ = true;
  int resourceSelection_ = kSkinLoader;
};

}  // namespace UiLib
