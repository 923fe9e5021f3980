// The viewer's document window: a borderless skinned window with a thin
// title bar of toolbar buttons above the web view. It takes its first place
// from the launch configuration or the remembered geometry, follows the
// page's full-screen states, ignores the system's close command (only its
// close button or the messenger close it), and writes its geometry back to
// "pagrin.cfg" when it goes.
//
// Everything here runs on the UI thread; other threads post to it.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "apps/docviewer/cache/CacheCheckThread.h"
#include "apps/docviewer/event_center/EventObserver.h"
#include "apps/docviewer/office_view/LaunchConfig.h"
#include "apps/docviewer/window/DocumentWindowLayout.h"
#include "ui/toolkit/kit/dialog/ShadowWnd.h"

namespace pagrin {

using docviewer::CacheCheckThread;

// The process's one document window. It hears the messenger's close (2) and
// the answers to its requests (10000, 10001) from the event center.
class PagrinWnd : public Plenko::ShadowWnd, public docviewer::PagrinEventCommonObserver {
 public:
  static constexpr int kIdKeyId = 1861;
  static constexpr int kTitleBarHeight = 25;
  static constexpr int kBorder = 2;
  static constexpr unsigned kWindowIcon = 118;

  // What the window asks of the rest of the program.
  struct Hooks {
    std::function<void(int id, int key, int value)> reportIdKey{};
    // Runs "PagrinCallJs(<command>)" in the page.
    std::function<void(int command)> callPage{};
    // The window's place for the messenger ("clientWndInfos").
    std::function<void(int x, int y, int width, int height)> sendWindowGeometry{};
    // A request to the messenger; its answer comes back as OnAnswer with
    // the same event id.
    std::function<void(const std::string& jsapiName, int taskId, const std::string& reqData, int eventId)>
        sendRequest{};
    // The channel's name, which is the app id of the requests.
    std::function<std::string()> channelName{};
    // Runs a task on the UI thread (other threads' changes go through it).
    std::function<void(std::function<void()>)> postToUi{};
    // The same after a delay.
    std::function<void(std::function<void()>, int delayMs)> postToUiDelayed{};
    bool batchMode = false;
    // The object is going (its native window is gone); on the UI thread.
    std::function<void()> gone{};
  };

  static constexpr int kEventClose = 2;
  static constexpr int kEventForward = 10000;
  static constexpr int kEventFavourite = 10001;

  explicit PagrinWnd(Hooks hooks);
  ~PagrinWnd() override;

  // The window while it exists, else null. Only the UI thread may use it;
  // other threads post there and look it up when their task runs.
  static PagrinWnd* GetInstance();

  // The event center's delivery, on the UI thread.
  void OnEvent(int eventId, docviewer::EventPayload* payload) override;

  const char16_t* GetWindowClassName() const override { return u"PagrinWnd"; }
  const char16_t* GetSkinFolder() override { return u""; }
  const char16_t* GetSkinFile() override { return u"Plenko\\webview\\CefWebViewWnd.xml"; }
  UiLib::LRESULT HandleMessage(UiLib::UINT message, UiLib::WPARAM wParam, UiLib::LPARAM lParam) override;
  UiLib::LRESULT OnSysCommand(UiLib::UINT message, UiLib::WPARAM wParam, UiLib::LPARAM lParam, bool& handled) override;
  UiLib::LRESULT OnWindowPosChanging(UiLib::UINT message, UiLib::WPARAM wParam, UiLib::LPARAM lParam,
                                     bool& handled) override;
  UiLib::LRESULT OnGetMinMaxInfo(UiLib::UINT message, UiLib::WPARAM wParam, UiLib::LPARAM lParam,
                                 bool& handled) override;
  UiLib::LRESULT OnSize(UiLib::UINT message, UiLib::WPARAM wParam, UiLib::LPARAM lParam, bool& handled) override;
  UiLib::LRESULT OnClose(UiLib::UINT message, UiLib::WPARAM wParam, UiLib::LPARAM lParam, bool& handled) override;
  // The title icon drags the window; elsewhere the toolkit's borders and
  // caption in the normal state, and plain client area in full screen.
  UiLib::LRESULT OnNcHitTest(UiLib::UINT message, UiLib::WPARAM wParam, UiLib::LPARAM lParam, bool& handled) override;
  void Notify(UiLib::TNotifyRecordUI& notification) override;

  // Toolbar actions: "openBrowser", "forward", "addFav", "refresh" (the
  // open-with popup); others do nothing.
  void DoToolbarAction(const std::u16string& action);
  // The messenger's answer to a request or its close event, on the UI
  // thread; `answer` is the decrypted answer text, null without one.
  void OnAnswer(int eventId, const std::string* answer);
  // The add-on's file type of the open document: the title icon, and a
  // cache bookkeeping pass on its own thread (the caller does not wait).
  void SetSrcFileType(int state);
  void SetFileIcon(int state);
  int fileTypeState() const { return fileTypeState_.load(); }
  bool topMost() const { return topMost_; }
  // Waits for the cache pass under way (shutdown, tests).
  void WaitForCachePass() { cacheCheck_.WaitIdle(); }

  // Creates, places and shows the native window; the configuration's title
  // becomes the document's file name.
  void CreateFromConfig(docviewer::LaunchConfig& config);

  // The web view's native window, placed below the title bar.
  void SetBrowserWindow(UiLib::HWND browser) { browserWindow_ = browser; }
  UiLib::RECT GetBrowserRect();
  void PlaceBrowser();
  void fixBrowserShowRect();

  // The messenger's "show the window": raise and activate it. Where the
  // system refuses the foreground the window takes the focus only; no input
  // is made up to force it.
  void BringDocumentWindowToFront();
  // The web view is ready: the window comes to the front with the view
  // placed, shown and the window focused.
  void ShowDocumentWindow();

  // The page's commands 996, 997 and 999; 998 leaves full screen.
  void SetFullScreenState(int state);
  void ExitFullScreen() { SetFullScreenState(kNormal); }
  // A moment after entering full screen: the web view raised, placed and
  // shown again, the window focused.
  void ShowBrowserAfterFullScreen();
  static constexpr int kShowBrowserDelayMs = 100;

  int fullScreenState() const { return fullScreenState_; }
  const WindowGeometry& windowGeometry() const { return windowGeometry_; }
  const std::u16string& cacheRoot() const { return cacheRoot_; }
  const std::u16string& fontFolder() const { return fontFolder_; }
  const std::u16string& documentPath() const { return documentPath_; }
  int launchScene() const { return launchScene_; }
  // The open-with popup while it is shown, else 0.
  UiLib::HWND popupDialog() const { return popupDialog_; }
  std::u16string tempCopyPath;

 private:
  void onWindowInit();
  void showToast(const std::u16string& text);
  void togglePin();
  void showOpenWithPopup();
  void request(const char* jsapiName, int taskId, const char* what, int eventId);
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
  bool topMost_ = false;
  bool closedByMessenger_ = false;
  std::atomic<int> fileTypeState_{0};
  UiLib::HWND popupDialog_ = 0;
  // The popup's result may come after this window is gone (its owner
  // closed under it): the callback checks this token first.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  CacheCheckThread cacheCheck_;
};

// A UI string of the program's string tables: English (language 9) for "en",
// Chinese (4) for anything else; a string missing there comes from the default
// lookup, and is empty when that fails too.
std::u16string LoadUiString(int id, const std::u16string& language);

}  // namespace pagrin
