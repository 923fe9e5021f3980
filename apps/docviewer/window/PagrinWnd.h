// The viewer's document window: a borderless skinned window with a thin
// title bar of toolbar buttons above the web view. It takes its first place
// from the launch configuration or the remembered geometry, follows the
// page's full-screen states, ignores the system's close command (only its
// close button or the messenger close it), and writes its geometry back to
// "pagrin.cfg" when it goes.
//
// Everything here runs on the UI thread; other threads post to it.
#pragma once

#include <functional>
#include <string>

#include "apps/docviewer/office_view/LaunchConfig.h"
#include "apps/docviewer/window/DocumentWindowLayout.h"
#include "ui/toolkit/kit/dialog/ShadowWnd.h"

namespace pagrin {

class PagrinWnd : public Plenko::ShadowWnd {
 public:
  static constexpr int kIdKeyId = 1861;
  static constexpr int kTitleBarHeight = 25;
  static constexpr int kBorder = 2;
  static constexpr unsigned kWindowIcon = 118;

  // What the window asks of the rest of the program.
  struct Hooks {
    std::function<void(int id, int key, int value)> reportIdKey;
    // Runs "PagrinCallJs(<command>)" in the page.
    std::function<void(int command)> callPage;
    // The window's place for the messenger ("clientWndInfos").
    std::function<void(int x, int y, int width, int height)> sendWindowGeometry;
  };

  explicit PagrinWnd(Hooks hooks);
  ~PagrinWnd() override;

  const char16_t* GetWindowClassName() const override { return u"PagrinWnd"; }
  const char16_t* GetSkinFolder() override { return u""; }
  const char16_t* GetSkinFile() override { return u"Plenko\\webview\\CefWebViewWnd.xml"; }
  UiLib::LRESULT HandleMessage(UiLib::UINT message, UiLib::WPARAM wParam, UiLib::LPARAM lParam) override;
  UiLib::LRESULT OnSysCommand(UiLib::UINT message, UiLib::WPARAM wParam, UiLib::LPARAM lParam,
                              bool& handled) override;
  UiLib::LRESULT OnWindowPosChanging(UiLib::UINT message, UiLib::WPARAM wParam, UiLib::LPARAM lParam,
                                     bool& handled) override;
  UiLib::LRESULT OnGetMinMaxInfo(UiLib::UINT message, UiLib::WPARAM wParam, UiLib::LPARAM lParam,
                                 bool& handled) override;
  UiLib::LRESULT OnSize(UiLib::UINT message, UiLib::WPARAM wParam, UiLib::LPARAM lParam, bool& handled) override;
  void Notify(UiLib::TNotifyRecordUI& notification) override;

  // Creates, places and shows the native window; the configuration's title
  // becomes the document's file name.
  void CreateFromConfig(docviewer::LaunchConfig& config);

  // The web view's native window, placed below the title bar.
  void SetBrowserWindow(UiLib::HWND browser) { browserWindow_ = browser; }
  UiLib::RECT GetBrowserRect();
  void PlaceBrowser();
  void fixBrowserShowRect();

  // The page's commands 996, 997 and 999; 998 leaves full screen.
  void SetFullScreenState(int state);
  void ExitFullScreen() { SetFullScreenState(kNormal); }

  int fullScreenState() const { return fullScreenState_; }
  const WindowGeometry& windowGeometry() const { return windowGeometry_; }
  const std::u16string& cacheRoot() const { return cacheRoot_; }
  const std::u16string& fontFolder() const { return fontFolder_; }
  const std::u16string& documentPath() const { return documentPath_; }
  int launchScene() const { return launchScene_; }
  std::u16string tempCopyPath;

 private:
  void onWindowInit();
  void hideSceneButtons();
  void setVisible(const char16_t* name, int visible);

  Hooks hooks_;
  UiLib::HWND browserWindow_ = 0;
  std::u16string title_, cacheRoot_, fontFolder_, documentPath_, language_ = u"en";
  std::string appId_;
  int32_t version_ = 0;
  int32_t launchScene_ = 10086;
  WindowGeometry windowGeometry_;
  int fullScreenState_ = kNormal;
};

}  // namespace pagrin
