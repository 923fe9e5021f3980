/*
 * Joins the document window to the web host, the pipe client and the task runners.
 * CreateFromConfig builds the window with hooks through which it reaches the rest of the program.
 * The calls that later change or show it post a task that looks the window up afresh, so a task
 * that arrives after the window has gone does nothing. Handle and version are atomics that other
 * threads may read, and the web host is a counted reference swapped under a lock.
 */
#include "apps/docviewer/office_view/startup/DocumentWindowHost.h"

#include <string>
#include <utility>

#include "apps/docviewer/event_center/EventServiceCenter.h"
#include "apps/docviewer/exports/HostCallbacks.h"
#include "apps/docviewer/ipc_client/HostRequest.h"
#include "apps/docviewer/ipc_client/IpcSettings.h"
#include "apps/docviewer/ipc_client/PagrinIpcClient.h"
#include "apps/docviewer/webhost/ShellWindowDelegateView.h"
#include "apps/docviewer/window/PagrinWnd.h"

namespace docviewer {
namespace {

using pagrin::PagrinWnd;

constexpr char kCloseNotice[] = "notifyServerClientClose";

// Apart from `gone`, the hooks capture nothing and look up their target at each call, so a web
// host that is replaced or absent needs no new hooks.
PagrinWnd::Hooks MakeHooks(bool batchMode, std::function<void()> gone) {
  PagrinWnd::Hooks hooks;
  hooks.reportIdKey = [](int id, int key, int value) {
    IDKeyReportCallback(defaultChannelName().c_str(), id, key, value);
  };
  hooks.callPage = [](int command) {
    if (ShellWindowDelegateView* host = ShellWindowDelegateView::Current()) host->CallPage(command);
  };
  hooks.sendWindowGeometry = [](int x, int y, int width, int height) {
    EventPayload payload;
    // For example, a window at 10, 20 of 800 by 600 gives "l:10,t:20,w:800,h:600".
    payload.windowInfo = "l:" + std::to_string(x) + ",t:" + std::to_string(y) + ",w:" + std::to_string(width) +
                         ",h:" + std::to_string(height);
    EventServiceCenter::GetInstance().RunTaskInJSThread([payload] { SendClientWndInfos(payload); });
  };
  hooks.sendRequest = [](const std::string& jsapiName, int taskId, const std::string& reqData, int eventId) {
    PagrinIpcClient& client = PagrinIpcClient::GetInstance();
    PagrinHostIpcCommonApiRequest request;
    request.taskId = taskId;
    // The close notice names the application the messenger started; the
    // other requests name the channel they travel on.
    request.appId = jsapiName == kCloseNotice ? client.AppId() : client.GetChannelName();
    request.reqData = reqData;
    request.jsapiName = jsapiName;
    client.SendRequest(&request, eventId);
  };
  hooks.channelName = [] { return PagrinIpcClient::GetInstance().GetChannelName(); };
  hooks.postToUi = [](std::function<void()> task) {
    EventServiceCenter::GetInstance().RunTaskInUIThread(std::move(task));
  };
  hooks.postToUiDelayed = [](std::function<void()> task, int delayMs) {
    // The runner takes microseconds. Widening before the multiplication matters: as a 32-bit int
    // the product would overflow from 2,147,484 ms, about 36 minutes.
    EventServiceCenter::GetInstance().RunTaskInUIThreadDelayed(std::move(task), int64_t{delayMs} * 1000);
  };
  hooks.batchMode = batchMode;
  hooks.gone = std::move(gone);
  return hooks;
}

}  // namespace

DocumentWindowHost::DocumentWindowHost(Options options) : options_(std::move(options)) {}

DocumentWindowHost::~DocumentWindowHost() {
  std::lock_guard<std::mutex> lock(hostLock_);
  if (host_ != nullptr) host_->Release();
  host_ = nullptr;
}

void DocumentWindowHost::onUiThread(std::function<void()> task) {
  EventServiceCenter::GetInstance().RunTaskInUIThread(std::move(task));
}

void DocumentWindowHost::CreateFromConfig(const LaunchConfig& config) {
  if (PagrinWnd::GetInstance() != nullptr) return;
  version_.store(static_cast<uint32_t>(config.version));
  // The hook holds `this`, so this object must still exist when the window reports that it went.
  // The handle is cleared first, so options_.gone already sees NativeWindow() answer 0.
  auto* window = new PagrinWnd(MakeHooks(options_.batchMode, [this] {
    window_.store(0);
    if (options_.gone) options_.gone();
  }));
  // Whatever the window does to its copy stays out of the caller's settings.
  LaunchConfig own = config;
  window->CreateFromConfig(own);
  window_.store(static_cast<int32_t>(window->GetHWND()));
}

// Answers on the calling thread, as a posted task could not return the value; all zeros when there
// is no window.
orm::Rect DocumentWindowHost::ClientRect() {
  PagrinWnd* window = PagrinWnd::GetInstance();
  if (window == nullptr) return orm::Rect{0, 0, 0, 0};
  const UiLib::RECT r = window->GetBrowserRect();
  return orm::Rect{r.left, r.top, r.right, r.bottom};
}

void DocumentWindowHost::SetWebViewHost(ShellWindowDelegateView* host) {
  // The new reference is taken before the old one is dropped, so setting the same host again
  // cannot bring its count to zero in between. A null host just clears the field.
  if (host != nullptr) host->AddRef();
  std::lock_guard<std::mutex> lock(hostLock_);
  if (host_ != nullptr) host_->Release();
  host_ = host;
}

void DocumentWindowHost::ShowDocumentWindow(int32_t webViewWindow) {
  // Both steps share one task, so the window has its browser window before it is shown and no
  // other UI task runs between them.
  onUiThread([webViewWindow] {
    if (PagrinWnd* window = PagrinWnd::GetInstance()) {
      window->SetBrowserWindow(static_cast<UiLib::HWND>(webViewWindow));
      window->ShowDocumentWindow();
    }
  });
}

void DocumentWindowHost::SetFullScreenState(int code) {
  onUiThread([code] {
    if (PagrinWnd* window = PagrinWnd::GetInstance()) window->SetFullScreenState(code);
  });
}

void DocumentWindowHost::ExitFullScreen() {
  onUiThread([] {
    if (PagrinWnd* window = PagrinWnd::GetInstance()) window->ExitFullScreen();
  });
}

void DocumentWindowHost::OpenWithOtherAppTask() {
  onUiThread([] {
    if (PagrinWnd* window = PagrinWnd::GetInstance()) window->DoToolbarAction(u"openBrowser");
  });
}

void DocumentWindowHost::SetSrcFileType(int state) {
  onUiThread([state] {
    if (PagrinWnd* window = PagrinWnd::GetInstance()) window->SetSrcFileType(state);
  });
}

void DocumentWindowHost::BringToFront() {
  onUiThread([] {
    if (PagrinWnd* window = PagrinWnd::GetInstance()) window->BringDocumentWindowToFront();
  });
}

// True means only that the close event was handed to the window; the end of the window is reported
// through the `gone` hook. On false that hook cannot be counted on, so OfficeViewMain quits the
// loop itself.
bool DocumentWindowHost::CloseAsMessenger() {
  PagrinWnd* window = PagrinWnd::GetInstance();
  if (window == nullptr) return false;
  window->OnAnswer(PagrinWnd::kEventClose, nullptr);
  return true;
}

}  // namespace docviewer
