/*
 * Runs the document window: it is built from a launch configuration, fits the browser window below
 * its title bar and turns toolbar clicks into messenger requests or an open-with copy.
 * CreateFromConfig stores the configuration before it creates the window, because the handlers
 * that run during creation read those fields. Requests leave through the hooks, and answers come
 * back as events that end in OnAnswer. Window messages pass through HandleMessage, which handles
 * DPI changes, Escape and hovering before the base class gets them. The geometry is kept up to
 * date as the window moves and is written to disk on destruction.
 */
#include "apps/docviewer/window/PagrinWnd.h"

#include <filesystem>

#include "apps/docviewer/cache/WindowGeometryFile.h"
#include "apps/docviewer/event_center/EventServiceCenter.h"
#include "apps/docviewer/log/ViewerLog.h"
#include "apps/docviewer/office_view/JsonHelpers.h"
#include "apps/docviewer/window/OpenWithApp.h"
#include "apps/docviewer/window/RectToastWnd.h"
#include "platform/resource/Resource.h"
#include "platform/window/BringWindowToTop.h"
#include "platform/window/Monitors.h"
#include "platform/window/WindowClasses.h"
#include "platform/window/WindowConstants.h"
#include "platform/window/WindowGeometry.h"
#include "platform/window/WindowInput.h"
#include "support/TextConv.h"
#include "ui/toolkit/core/DPI.h"
#include "ui/toolkit/kit/dialog/CommonDialog.h"

namespace pagrin {

namespace win = platform::window;
using docviewer::CacheFolderPassSettings;
using docviewer::WriteLog;

namespace {

// The process-wide scale of the last creation or DPI change, for the
// smallest track size.
double currentScale = 1.0;

// The window constructed last, or null once that window is destroyed. Callers of GetInstance must
// check for null.
std::atomic<PagrinWnd*> instance{nullptr};

// Accepts both separators, so "C:\docs\a.pdf" and "/docs/a.pdf" both give "a.pdf". A path without
// a separator comes back whole.
std::u16string baseName(const std::u16string& path) {
  const size_t slash = path.find_last_of(u"/\\");
  return slash == std::u16string::npos ? path : path.substr(slash + 1);
}

}  // namespace

PagrinWnd::PagrinWnd(Hooks hooks)
    : ShadowWnd(true),
      PagrinEventCommonObserver(docviewer::EventServiceCenter::GetInstance()),
      hooks_(std::move(hooks)) {
  instance.store(this);
  // These are the three events OnAnswer handles. The forward and favourite ids are also passed
  // along with the matching requests, which ties an answer to its request.
  for (int event : {kEventClose, kEventForward, kEventFavourite}) observers().Add(this, event);
}

PagrinWnd* PagrinWnd::GetInstance() { return instance.load(); }

void PagrinWnd::OnEvent(int eventId, docviewer::EventPayload* payload) {
  // An event without a payload is still passed on with a null answer: the close event needs no
  // answer text.
  OnAnswer(eventId, payload ? &payload->answer : nullptr);
}

PagrinWnd::~PagrinWnd() {
  PagrinWnd* self = this;
  // Clears the pointer only if it still names this window, so a newer window that has registered
  // itself stays reachable. The exchange needs a variable for the expected value, since it
  // overwrites it on a mismatch; hence `self`.
  instance.compare_exchange_strong(self, nullptr);
  observers().RemoveAll();
  docviewer::WriteWindowGeometry(windowGeometry_.x, windowGeometry_.y, windowGeometry_.width, windowGeometry_.height,
                                 fontFolder_);
  if (!tempCopyPath.empty()) {
    std::error_code error;
    const std::filesystem::path copy(support::utf16ToUtf8(tempCopyPath));
    // Removes the open-with copy noted by DoToolbarAction. The path is noted even when copying
    // failed, so the check for a regular file comes first; errors go into `error` and do not throw
    // out of the destructor.
    if (std::filesystem::is_regular_file(copy, error)) std::filesystem::remove(copy, error);
  }
  // Called last, when the geometry has been written and the copy dealt with.
  if (hooks_.gone) hooks_.gone();
}

// Copies what the window needs out of the configuration, then creates, places and shows the
// window. It also changes the configuration: its title is replaced by the document's base name.
void PagrinWnd::CreateFromConfig(docviewer::LaunchConfig& config) {
  // Without a cache path there is no cache folder: nothing is kept on disk
  // (not in "/font/" of the file system's root).
  if (!config.cachePath.empty()) {
    cacheRoot_ = config.cachePath + u"/";
    fontFolder_ = cacheRoot_ + u"font/";
  }
  documentPath_ = config.fileName;
  appId_ = config.appId;
  // Must be read before `config.pagrinTitle` is overwritten further down.
  title_ = config.pagrinTitle;
  language_ = config.language;
  launchScene_ = config.launchScene;
  version_ = config.version;
  if (hooks_.reportIdKey)
    for (const auto& [key, value] : CreationReports(version_, launchScene_)) hooks_.reportIdKey(kIdKeyId, key, value);
  // Set before Create, because OnGetMinMaxInfo, which can run while the window is being created,
  // multiplies its smallest size by this scale.
  currentScale = UiLib::CDPI::GetInstance().GetScale();

  const InitialPlacement placement = InitialPlacementFromSystem(config, fontFolder_);
  windowGeometry_ = placement.remembered;
  // Without a remembered rectangle the chosen placement is taken over, so that the destructor and
  // the report after a move have a real geometry even if the window is never moved.
  if (!windowGeometry_.valid) {
    windowGeometry_.x = placement.x;
    windowGeometry_.y = placement.y;
    windowGeometry_.width = placement.width;
    windowGeometry_.height = placement.height;
  }
  config.pagrinTitle = baseName(config.fileName);
  Create(0, config.pagrinTitle.c_str(), win::WS_POPUP | win::WS_CAPTION | win::WS_MINIMIZEBOX | win::WS_MAXIMIZEBOX, 0,
         0, 0, 0, 0);
  // The window is created with an empty rectangle and gets its real place and size only here.
  win::SetWindowPos(window_, 0, placement.x, placement.y, placement.width, placement.height,
                    win::SWP_NOZORDER | win::SWP_ASYNCWINDOWPOS);
  SetIcon(kWindowIcon);
  win::SwitchToThisWindow(window_, true);
  win::BringWindowToTop(window_);
  PlaceBrowser();
  ShowWindow(true, true);
}

namespace {

// Folds only the ASCII letters A to Z. The comparison comes before the test for the end, so a name
// that is merely the beginning of the other differs at its terminating zero; true means that both
// ended together.
bool sameIgnoringCase(const UiLib::CUIString& a, const char16_t* b) {
  const char16_t* p = a.GetData();
  for (;; ++p, ++b) {
    auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c; };
    if (lower(*p) != lower(*b)) return false;
    if (*p == 0) return true;
  }
}

struct FileType {
  const char16_t* image;
  unsigned icon;
};
constexpr FileType kUnknownType{u"Plenko\\webView\\buttons\\fileicon_unknown.png", 0};
// Indexed by the file-type state, in the same order as the extensions used for the open-with copy:
// pdf, xls, ppt, doc, xlsx, pptx, docx. Old and new formats of a kind share picture and icon. An
// icon of 0 means that the window icon is left alone.
constexpr FileType kFileTypes[] = {
    kUnknownType,
    {u"Plenko\\webView\\buttons\\fileicon_pdf.png", 115},
    {u"Plenko\\webView\\buttons\\fileicon_xls.png", 116},
    {u"Plenko\\webView\\buttons\\fileicon_ppt.png", 117},
    {u"Plenko\\webView\\buttons\\fileicon_word.png", 114},
    {u"Plenko\\webView\\buttons\\fileicon_xls.png", 116},
    {u"Plenko\\webView\\buttons\\fileicon_ppt.png", 117},
    {u"Plenko\\webView\\buttons\\fileicon_word.png", 114},
};

}  // namespace

// Tries the string in the asked language first, Chinese for everything but "en", then whatever the
// plain lookup finds. A negative id or a string found by neither gives an empty text.
std::u16string LoadUiString(int id, const std::u16string& language) {
  namespace pr = platform::resource;
  constexpr uint16_t kEnglish = 9, kChinese = 4;
  constexpr int kLongest = 1024;
  char16_t buffer[kLongest];
  if (id < 0) return u"";
  const uint32_t uid = static_cast<uint32_t>(id);
  if (pr::LoadStringExW(nullptr, uid, language == u"en" ? kEnglish : kChinese, buffer, kLongest) > 0 ||
      pr::LoadStringW(nullptr, uid, buffer, kLongest) > 0)
    return buffer;
  return u"";
}

// Clicks are matched by control name, and every notification goes on to the base class afterwards,
// handled here or not.
void PagrinWnd::Notify(UiLib::TNotifyRecordUI& notification) {
  if (notification.type == u"windowinit") onWindowInit();
  if (notification.type == u"click" && notification.sender) {
    const UiLib::CUIString name = notification.sender->GetName();
    if (sameIgnoringCase(name, u"minbtn")) {
      SendMessage(win::WM_SYSCOMMAND, win::SC_MINIMIZE);
    } else if (sameIgnoringCase(name, u"maxbtn")) {
      // Taken away only for the maximise command sent next; HandleMessage puts the style back once
      // the base class has dealt with that command.
      const auto style = win::GetWindowLongPtrW(window_, win::GWL_STYLE);
      win::SetWindowLongPtrW(window_, win::GWL_STYLE, style & ~static_cast<win::LONG_PTR>(win::WS_POPUP));
      SendMessage(win::WM_SYSCOMMAND, win::SC_MAXIMIZE);
    } else if (sameIgnoringCase(name, u"restorebtn")) {
      SendMessage(win::WM_SYSCOMMAND, win::SC_RESTORE);
    } else if (sameIgnoringCase(name, u"btn_farward")) {
      DoToolbarAction(u"forward");
    } else if (sameIgnoringCase(name, u"btn_fav")) {
      DoToolbarAction(u"addFav");
    } else if (sameIgnoringCase(name, u"btn_open")) {
      DoToolbarAction(u"openBrowser");
    } else if (sameIgnoringCase(name, u"btn_refresh")) {
      DoToolbarAction(u"refresh");
    } else if (sameIgnoringCase(name, u"topMenubtn")) {
      togglePin();
    }
  }
  ShadowWnd::Notify(notification);
}

// The action names differ from their effects: "openBrowser" hands a copy of the document to
// another program, and "refresh" opens the popup that offers this. Accepting the popup leads back
// here with "openBrowser". Unknown actions do nothing.
void PagrinWnd::DoToolbarAction(const std::u16string& action) {
  if (action == u"openBrowser") {
    const OpenWithOutcome outcome = OpenWithOtherApp(cacheRoot_, documentPath_, fileTypeState_.load());
    // Kept for the destructor, which deletes the copy. An empty path means that nothing was tried
    // and must not replace an earlier one.
    if (!outcome.copyPath.empty()) tempCopyPath = outcome.copyPath;
  } else if (action == u"forward") {
    request("forwardToFriends", kEventForward, " forward to friend", kEventForward);
  } else if (action == u"addFav") {
    request("addToFav", kEventFavourite, "  add to fav", kEventFavourite);
  } else if (action == u"refresh") {
    showOpenWithPopup();
  }
}

void PagrinWnd::showOpenWithPopup() {
  UiLib::CControlUI* anchor = manager_.FindControlByName(u"btn_refresh");
  if (!anchor) return;
  const UiLib::CDPI& dpi = UiLib::CDPI::GetInstance();
  Plenko::CommonDialogParams params = Plenko::GetDefaultDialogParams();
  params.owner = anchor->GetManager() ? anchor->GetManager()->GetPaintWindow() : window_;
  params.placement = 1;
  params.buttonTexts[Plenko::kButtonPrimary] = LoadUiString(3290, language_);
  params.dialogType = 5;
  const UiLib::RECT& r = anchor->GetPos();
  win::POINT corner{r.left, r.bottom};
  // The button's position is relative to its window, while the popup is placed in screen
  // coordinates. The conversion must use the same owner window the anchor belongs to.
  win::ClientToScreen(params.owner, &corner);
  params.x = corner.x;
  params.y = corner.y;
  params.width = dpi.ScaleX(language_ == u"en" ? 240 : 120);
  params.height = dpi.ScaleY(10);
  // The popup may answer after this window is gone. The weak pointer expires together with
  // `alive_`, so the callback returns before it touches `this`.
  params.onResult = [this, alive = std::weak_ptr<bool>(alive_)](bool accepted, Plenko::DialogButtonId) {
    if (alive.expired()) return;
    // Cleared before the action runs, so that HandleMessage stops swallowing moves as soon as the
    // popup has its answer.
    popupDialog_ = 0;
    if (accepted) DoToolbarAction(u"openBrowser");
  };
  popupDialog_ = Plenko::ShowTextDialog(params);
}

void PagrinWnd::request(const char* jsapiName, int taskId, const char* what, int eventId) {
  // The channel's name takes precedence over the configured id. The request text is that name with
  // `what` appended, which is why the callers' texts begin with a space: "app1" gives "app1
  // forward to friend".
  const std::string appId = hooks_.channelName ? hooks_.channelName() : appId_;
  const std::string reqData = appId + what;
  WriteLog(docviewer::kLogInfo, "PagrinWnd", "%s", LogArg::fromString(reqData.c_str()));
  if (hooks_.sendRequest) hooks_.sendRequest(jsapiName, taskId, reqData, eventId);
}

void PagrinWnd::togglePin() {
  win::RECT r{};
  win::GetWindowRect(window_, &r);
  UiLib::CControlUI* pin = manager_.FindControlByName(u"topMenubtn");
  // The state flips even if the button is not found; only its tooltip and picture are skipped
  // then.
  topMost_ = !topMost_;
  if (pin) {
    pin->SetToolTip(LoadUiString(topMost_ ? 3489 : 3488, language_).c_str());
    pin->SetAttribute(u"normalimage", topMost_ ? u"file='Plenko\\webView\\buttons\\top_click.png'"
                                               : u"file='Plenko\\webView\\buttons\\top.png' ");
  }
  // SWP_NOSIZE makes the call ignore the two -1 sizes. The position just read is passed back, so
  // only the stacking changes.
  win::SetWindowPos(window_, topMost_ ? win::HWND_TOPMOST : win::HWND_NOTOPMOST, r.left, r.top, -1, -1,
                    win::SWP_NOSIZE);
}

UiLib::LRESULT PagrinWnd::OnClose(UiLib::UINT message, UiLib::WPARAM wParam, UiLib::LPARAM lParam, bool& handled) {
  // The messenger asked for the close: it needs no notice.
  if (!closedByMessenger_ && hooks_.sendRequest)
    hooks_.sendRequest("notifyServerClientClose", 0, "client say close ...", 0);
  return ShadowWnd::OnClose(message, wParam, lParam, handled);
}

void PagrinWnd::OnAnswer(int eventId, const std::string* answer) {
  bool success = false;
  // Only a JSON object whose `respData` is exactly "success" counts. A null answer, text that does
  // not parse or another value leaves `success` false, and no toast appears.
  if (answer) {
    if (const auto value = docviewer::JsonParse(*answer); value && value->isObject())
      success = docviewer::JsonGetString(*value, "respData", "") == "success";
  }
  switch (eventId) {
    case kEventClose:
      WriteLog(docviewer::kLogInfo, "PagrinWnd", " vantel notify Pagrin : PagrinClose !!!!!!!!!!!!!!!!");
      // Must be set before Close, since OnClose reads it to decide whether to send the close
      // notice.
      closedByMessenger_ = true;
      Close(1);
      break;
    case kEventForward:
      if (success) showToast(LoadUiString(1025, language_));
      break;
    case kEventFavourite:
      // Only a favourite the messenger confirms is announced.
      if (success) showToast(LoadUiString(1026, language_));
      break;
    default: break;
  }
}

void PagrinWnd::showToast(const std::u16string& text) {
  const UiLib::CDPI& dpi = UiLib::CDPI::GetInstance();
  RectToastWnd* toast = CreateRectToast(text, &manager_);
  toast->SetIcon(u"Plenko\\toast\\imgs\\tips_ok.png", dpi.ScaleX(40), dpi.ScaleY(40));
  toast->relativeToParent = true;
  toast->alignFlags = RectToastWnd::kCentreHorizontally | RectToastWnd::kCentreVertically;
  toast->durationMs = 2000;
  toast->Show();
}

void PagrinWnd::SetSrcFileType(int state) {
  // Stored at once, ahead of the icon task, so an open-with click already uses the new type for
  // the copy's extension.
  fileTypeState_ = state;
  auto icon = [this, state] { SetFileIcon(state); };
  // With the hook present the icon is changed by a posted task; without it, directly in this call.
  if (hooks_.postToUi)
    hooks_.postToUi(icon);
  else
    icon();
  // The cache check works on folders below the cache root, so without a root there is nothing to
  // request.
  if (cacheRoot_.empty()) return;
  CacheFolderPassSettings settings;
  settings.cacheRoot = cacheRoot_;
  settings.fontFolder = fontFolder_;
  settings.documentPath = documentPath_;
  settings.batchMode = hooks_.batchMode;
  cacheCheck_.Request(std::move(settings));
}

void PagrinWnd::SetFileIcon(int state) {
  // States outside 1 to 7 show the picture for an unknown type and, as that entry's icon is 0,
  // keep the window icon that is already set.
  const FileType& type = state >= 1 && state <= 7 ? kFileTypes[state] : kUnknownType;
  if (UiLib::CControlUI* icon = manager_.FindControlByName(u"btn_App_Icon"))
    icon->SetAttribute(u"normalimage", type.image);
  if (type.icon) SetIcon(type.icon);
}

// Runs on the "windowinit" notification. It depends on CreateFromConfig having stored the document
// path and the launch scene before calling Create.
void PagrinWnd::onWindowInit() {
  if (UiLib::CControlUI* title = manager_.FindControlByName(u"type_title"))
    title->SetText(baseName(documentPath_).c_str());
  win::SetFocus(window_);
  ShowWindow(true, true);
  hideSceneButtons();
}

void PagrinWnd::hideSceneButtons() {
  // Launch scene 2 keeps these controls; in any other scene they are hidden once, when the window
  // is initialised.
  if (launchScene_ == 2) return;
  for (const char16_t* name : {u"btn_refresh", u"btn_farward", u"topMenubtn", u"btn_fav", u"btn_divide1"})
    setVisible(name, 0);
}

void PagrinWnd::setVisible(const char16_t* name, int visible) {
  // A negative value means "leave as it is", as in FullScreenStep, so SetFullScreenState can pass
  // its members on unchecked. A control missing from the layout is passed over.
  if (visible < 0) return;
  if (UiLib::CControlUI* control = manager_.FindControlByName(name)) control->SetVisible(visible != 0);
}

// The client area without the title bar and without a border on the left, right and bottom. With a
// scaled border of 2 and a title bar of 40, a client area of 1200 x 800 leaves 1196 x 758 at (2,
// 40), before rounding.
UiLib::RECT PagrinWnd::GetBrowserRect() {
  const UiLib::CDPI& dpi = UiLib::CDPI::GetInstance();
  const int t = dpi.ScaleY(kTitleBarHeight), s = dpi.ScaleX(kBorder);
  win::RECT client{};
  win::GetClientRect(window_, &client);
  const int left = client.left + s, top = client.top + t;
  int width = client.right - 2 * s - client.left;
  int height = client.bottom - s - client.top - t;
  if (width > 0 && height > 0) {
    // Going to logical pixels and back rounds the size to one that matches whole logical pixels.
    // Sides of zero or less, as in a very small client area, skip this.
    width = dpi.ScaleX(dpi.UnscaleX(width));
    height = dpi.ScaleY(dpi.UnscaleY(height));
  }
  return UiLib::RECT{left, top, left + width, top + height};
}

void PagrinWnd::PlaceBrowser() {
  if (!browserWindow_) return;
  const UiLib::RECT r = GetBrowserRect();
  // The height is extended by the scaled border that GetBrowserRect left out, so here the browser
  // also covers the bottom border. fixBrowserShowRect uses the rectangle without this extension.
  win::SetWindowPos(browserWindow_, 0, r.left, r.top, r.right - r.left,
                    r.bottom - r.top + UiLib::CDPI::GetInstance().ScaleY(kBorder),
                    win::SWP_NOZORDER | win::SWP_ASYNCWINDOWPOS);
}

void PagrinWnd::fixBrowserShowRect() {
  if (!browserWindow_) return;
  const UiLib::RECT r = GetBrowserRect();
  win::SetWindowPos(browserWindow_, 0, r.left, r.top, r.right - r.left, r.bottom - r.top,
                    win::SWP_NOZORDER | win::SWP_ASYNCWINDOWPOS);
  WriteLog(docviewer::kLogDebug, "PagrinWnd", "fixBrowserShowRect  %d %d %d %d", LogArg::fromInt32(r.left),
           LogArg::fromInt32(r.top), LogArg::fromInt32(r.right - r.left), LogArg::fromInt32(r.bottom - r.top));
}

void PagrinWnd::BringDocumentWindowToFront() {
  win::SwitchToThisWindow(window_, true);
  win::BringWindowToTop(window_);
  // The system may refuse to change the foreground window. In that case the window at least takes
  // the keyboard focus.
  if (win::SetForegroundWindow(window_)) {
    WriteLog(docviewer::kLogInfo, "PagrinWnd", "SetForegroundWindow true");
    return;
  }
  WriteLog(docviewer::kLogInfo, "PagrinWnd", "SetForegroundWindow fail");
  win::SetFocus(window_);
}

void PagrinWnd::ShowDocumentWindow() {
  win::SwitchToThisWindow(window_, true);
  win::BringWindowToTop(window_);
  PlaceBrowser();
  if (browserWindow_) win::ShowWindow(browserWindow_, win::SW_SHOW);
  ShowWindow(true, true);
  win::SetFocus(window_);
}

// Turns a state command into window calls. FullScreenCommand decides what changes; this method
// carries it out in a fixed order: window size, controls, browser, state.
void PagrinWnd::SetFullScreenState(int state) {
  const FullScreenStep step = FullScreenCommand(fullScreenState_, state);
  if (!step.applies) return;
  if (step.maximise) {
    win::ShowWindow(window_, win::SW_SHOWMAXIMIZED);
    // Moves the maximised window to the screen's origin and keeps its size. As SWP_NOZORDER is not
    // given, the 0 for the second argument also brings it to the top of the stacking order.
    win::SetWindowPos(window_, 0, 0, 0, 0, 0, win::SWP_NOSIZE);
  }
  if (step.restore) win::ShowWindow(window_, win::SW_RESTORE);
  setVisible(u"btn_App_Icon", step.titleControls);
  setVisible(u"type_title", step.titleControls);
  setVisible(u"system_layout", step.systemLayout);
  setVisible(u"restorebtn", step.restoreButton);
  setVisible(u"maxbtn", step.maxButton);
  // Comes after the restore, because the browser's rectangle is computed from the client area as
  // it is at that moment.
  if (step.fixBrowser) fixBrowserShowRect();
  // Changed after the window calls, so messages handled while those run still see the old state.
  fullScreenState_ = step.next;
  if (step.showBrowserLater && hooks_.postToUiDelayed) {
    // The object may be gone by then: the task finds the window anew.
    hooks_.postToUiDelayed(
        [] {
          if (PagrinWnd* window = GetInstance()) window->ShowBrowserAfterFullScreen();
        },
        kShowBrowserDelayMs);
  }
}

void PagrinWnd::ShowBrowserAfterFullScreen() {
  if (browserWindow_) {
    win::SwitchToThisWindow(browserWindow_, true);
    win::BringWindowToTop(browserWindow_);
    PlaceBrowser();
    win::ShowWindow(browserWindow_, win::SW_SHOW);
  }
  win::SetFocus(window_);
}

UiLib::LRESULT PagrinWnd::HandleMessage(UiLib::UINT message, UiLib::WPARAM wParam, UiLib::LPARAM lParam) {
  // The popup hangs below its button: while it is up, moves are answered at
  // once and go nowhere else, so the window does not remember them.
  if (popupDialog_ && (message == win::WM_MOVE || message == win::WM_WINDOWPOSCHANGING)) return 0;
  switch (message) {
    case win::WM_EXITSIZEMOVE:
      // Reports the geometry once, when the user has finished dragging or resizing, not at every
      // step in between.
      if (hooks_.sendWindowGeometry)
        hooks_.sendWindowGeometry(windowGeometry_.x, windowGeometry_.y, windowGeometry_.width, windowGeometry_.height);
      break;
    case win::WM_DPICHANGED: {
      // The low word of wParam holds the new DPI, and 96 is scale 1: 144 gives 1.5.
      const double scale = (wParam & 0xFFFF) / 96.0;
      win::MONITORINFO info;
      win::GetMonitorInfoW(win::MonitorFromWindow(window_, win::MONITOR_DEFAULTTONEAREST), &info);
      const int workWidth = info.rcWork.right - info.rcWork.left;
      // Keeps 50 logical pixels of height free: a work area 1040 high at scale 1.5 leaves 1040 -
      // 75 = 965.
      const int workHeight = static_cast<int>((info.rcWork.bottom - info.rcWork.top) - 50 * scale);
      const auto* suggested = reinterpret_cast<const win::RECT*>(lParam);
      if (suggested) {
        const auto [w, h] = SizeAfterDpiChange(suggested->right - suggested->left, suggested->bottom - suggested->top,
                                               workWidth, workHeight);
        // Updated before the window is resized, since OnGetMinMaxInfo takes the smallest allowed
        // size from it.
        currentScale = scale;
        win::SetWindowPos(window_, 0, suggested->left, suggested->top, w, h,
                          win::SWP_NOZORDER | win::SWP_ASYNCWINDOWPOS);
        PlaceBrowser();
      }
      break;
    }
    case win::WM_KEYDOWN:
      // Escape does not change the state here. It only asks the page, and `fullScreenState_`
      // changes when SetFullScreenState is called.
      if (wParam == static_cast<UiLib::WPARAM>(win::VK_ESCAPE) && EscapeCallsPage(fullScreenState_) && hooks_.callPage)
        hooks_.callPage(kNormal);
      break;
    case win::WM_MOUSEMOVE:
    case win::WM_NCMOUSEMOVE:
      // The high word is read as signed, so a position above the origin stays negative: 0xFFF6 is
      // -10, not 65526, and still counts as near the top.
      if (HoverCallsPage(fullScreenState_, static_cast<int16_t>((lParam >> 16) & 0xFFFF),
                         UiLib::CDPI::GetInstance().ScaleY(kTitleBarHeight)) &&
          hooks_.callPage)
        hooks_.callPage(kTitleBarShown);
      break;
    default: break;
  }
  const UiLib::LRESULT result = ShadowWnd::HandleMessage(message, wParam, lParam);
  // The maximise button takes WS_POPUP away so that the system maximises to
  // the work area; the window stays a popup afterwards. Only the maximise
  // command: another message's wParam (a timer or command id) may hold the
  // same number.
  if (message == win::WM_SYSCOMMAND && wParam == win::SC_MAXIMIZE && win::IsWindow(window_)) {
    const auto style = win::GetWindowLongPtrW(window_, win::GWL_STYLE);
    win::SetWindowLongPtrW(window_, win::GWL_STYLE, style | static_cast<win::LONG_PTR>(win::WS_POPUP));
  }
  return result;
}

UiLib::LRESULT PagrinWnd::OnNcHitTest(UiLib::UINT message, UiLib::WPARAM wParam, UiLib::LPARAM lParam, bool& handled) {
  // Both halves are read as signed, because screen coordinates are negative on a monitor to the
  // left of or above the primary one.
  win::POINT point{static_cast<int16_t>(lParam & 0xFFFF), static_cast<int16_t>((lParam >> 16) & 0xFFFF)};
  win::ScreenToClient(window_, &point);
  // A hidden icon (full screen) has no area to drag by.
  UiLib::CControlUI* icon = GetManager().FindControlByName(u"btn_App_Icon");
  if (icon != nullptr && icon->IsVisible()) {
    const UiLib::RECT r = icon->GetPos();
    // Makes the visible icon a handle for dragging the window. The right and bottom edges do not
    // belong to it.
    if (point.x >= r.left && point.x < r.right && point.y >= r.top && point.y < r.bottom) return win::HTCAPTION;
  }
  if (fullScreenState_ == kNormal) return ShadowWnd::OnNcHitTest(message, wParam, lParam, handled);
  // In the full-screen states every other point counts as client area, so there is no border to
  // resize by and no caption to drag.
  return win::HTCLIENT;
}

UiLib::LRESULT PagrinWnd::OnSysCommand(UiLib::UINT message, UiLib::WPARAM wParam, UiLib::LPARAM lParam, bool& handled) {
  // The system menu's Close and Alt+F4 leave the window open: it closes by
  // its button or by the messenger.
  if (wParam == win::SC_CLOSE) return 0;
  return ShadowWnd::OnSysCommand(message, wParam, lParam, handled);
}

UiLib::LRESULT PagrinWnd::OnWindowPosChanging(UiLib::UINT message, UiLib::WPARAM wParam, UiLib::LPARAM lParam,
                                              bool& handled) {
  if (const auto* pos = reinterpret_cast<const win::WINDOWPOS*>(lParam)) {
    WriteLog(docviewer::kLogDebug, "PagrinWnd", "x  = %d, y = %d, w = %d , h = %d", LogArg::fromInt32(pos->x),
             LogArg::fromInt32(pos->y), LogArg::fromInt32(pos->cx), LogArg::fromInt32(pos->cy));
    // A move alone or a size alone carries the other half as the window
    // has it now.
    win::RECT now{};
    win::GetWindowRect(window_, &now);
    // With SWP_NOSIZE, a move to (50, 60) of a window that is 900 x 700 is remembered as 50, 60,
    // 900, 700.
    const bool keepPlace = pos->flags & win::SWP_NOMOVE, keepSize = pos->flags & win::SWP_NOSIZE;
    RememberMove(windowGeometry_, keepPlace ? now.left : pos->x, keepPlace ? now.top : pos->y,
                 keepSize ? now.right - now.left : pos->cx, keepSize ? now.bottom - now.top : pos->cy);
  }
  return ShadowWnd::OnWindowPosChanging(message, wParam, lParam, handled);
}

UiLib::LRESULT PagrinWnd::OnGetMinMaxInfo(UiLib::UINT, UiLib::WPARAM, UiLib::LPARAM lParam, bool&) {
  auto* info = reinterpret_cast<win::MINMAXINFO*>(lParam);
  if (!info) return 0;
  win::MONITORINFO monitor;
  win::GetMonitorInfoW(win::MonitorFromWindow(window_, win::MONITOR_DEFAULTTONEAREST), &monitor);
  // The maximised position counts from the monitor's own corner, not from the screen's origin:
  // with a work area starting at 1960 on a monitor starting at 1920, x is 40.
  info->ptMaxPosition.x = monitor.rcWork.left - monitor.rcMonitor.left;
  info->ptMaxPosition.y = monitor.rcWork.top - monitor.rcMonitor.top;
  info->ptMaxTrackSize.x = monitor.rcWork.right - monitor.rcWork.left;
  info->ptMaxTrackSize.y = monitor.rcWork.bottom - monitor.rcWork.top;
  // 600 logical pixels a side at the scale of the last creation or DPI change; scale 1.5 gives
  // 900.
  const int smallest = static_cast<int>(600 * currentScale);
  info->ptMinTrackSize.x = smallest;
  info->ptMinTrackSize.y = smallest;
  return 0;
}

UiLib::LRESULT PagrinWnd::OnSize(UiLib::UINT message, UiLib::WPARAM wParam, UiLib::LPARAM lParam, bool& handled) {
  // Refits the browser at each size change, so that it follows the client area.
  fixBrowserShowRect();
  return ShadowWnd::OnSize(message, wParam, lParam, handled);
}

}  // namespace pagrin
