/*
 * Hosts the viewer's page: starts the web runtime, requests the web view and passes traffic
 * between page and document window. StartBrowser sets the order: window, host, delegate,
 * initialisation, then the web view request. The view's id and its script context arrive later
 * through the handler's callbacks and are kept in atomics, which CallPage and OpenFileInPage read
 * to address the page. In the other direction, OnPageCommand turns the page's text into calls on
 * the window.
 */
#include "apps/docviewer/webhost/ShellWindowDelegateView.h"

#include <charconv>

#include "apps/docviewer/exports/HostCallbacks.h"
#include "apps/docviewer/ipc_client/IpcSettings.h"
#include "apps/docviewer/log/ViewerLog.h"
#include "apps/docviewer/webhost/SchemeHandler.h"
#include "apps/docviewer/webhost/StartupSwitches.h"
#include "support/TextConv.h"

namespace docviewer {
namespace {

// The latest host constructed, or null once that one is destroyed. It is a plain pointer that
// keeps nothing alive, so a caller of Current() must check for null and not hold on to the result.
std::atomic<ShellWindowDelegateView*> currentHost{nullptr};

constexpr int32_t kIdKeyId = 1685;
constexpr int32_t kKeyCreateBrowser = 241;
constexpr int32_t kPageRequestCounter = 1861;
constexpr int32_t kKeyPageRequested = 1;

// Command codes the page sends, matched in OnPageCommand. The exit code 998 lies between the
// full-screen codes, so they can't be tested as a range.
constexpr int kFullScreenA = 996;
constexpr int kFullScreenB = 997;
constexpr int kExitFullScreen = 998;
constexpr int kFullScreenC = 999;
constexpr int kOpenWithOtherApp = 1000;

}  // namespace

// start.config is dereferenced without a check and must not be null. The settings are copied and
// the address is built here, so later changes to the configuration don't reach this host.
ShellWindowDelegateView::ShellWindowDelegateView(orm::IHnBrowsingService* service, DocumentWindow* window,
                                                 const BrowserStart& start)
    : service_(service),
      window_(window),
      debug_(start.config->isDebug),
      loadPath_(start.config->loadPath),
      cachePath_(start.config->cachePath),
      address_(BuildViewerAddress(*start.config, start.batchMode, start.batchQuery)) {
  if (window_ != nullptr) window_->SetWebViewHost(this);
  currentHost.store(this);
}

ShellWindowDelegateView::~ShellWindowDelegateView() {
  ShellWindowDelegateView* self = this;
  // Clears the global only if it still points to this object. If a second host was made before
  // this one is destroyed, the second stays current.
  currentHost.compare_exchange_strong(self, nullptr);
  if (service_ != nullptr) {
    if (orm::IOrmWebViewManager* manager = service_->GetWebViewManager()) manager->CloseWebView(webViewId_.load(), 1);
  }
}

ShellWindowDelegateView* ShellWindowDelegateView::Current() { return currentHost.load(); }

void ShellWindowDelegateView::OnBeforeInitialize(orm::IOrmStartupSettings* settings) {
  if (settings != nullptr) ApplyStartupSwitches(*settings, debug_);
}

void ShellWindowDelegateView::GetBrowserProcessHandler(orm::IOrmBrowserProcessHandler** out) {
  if (out != nullptr) *out = new OfficeViewSimpleApp(service_, loadPath_, cachePath_);
}

// Only requests the view: its id is not known on return but comes through OnWebViewCreated, since
// this host is passed to the handler as its delegate. Without a window, the request carries an
// empty rectangle and parent 0. Both counters are reported before the manager is looked up, so
// they count attempts, not views created.
void ShellWindowDelegateView::CreateBrowser() {
  const orm::Rect client = window_ != nullptr ? window_->ClientRect() : orm::Rect{0, 0, 0, 0};
  IDKeyReportCallback(defaultChannelName().c_str(), kIdKeyId, kKeyCreateBrowser, 1);
  IDKeyReportCallback(defaultChannelName().c_str(), kPageRequestCounter, kKeyPageRequested, 1);
  auto* handler = new OfficeViewSimpleHandler(service_, this);
  orm::IOrmWebViewManager* manager = service_ != nullptr ? service_->GetWebViewManager() : nullptr;
  if (manager == nullptr) {
    // Nobody took the handler: let it go.
    handler->AddRef();
    handler->Release();
    return;
  }
  const std::u16string address = support::utf8ToUtf16(address_.address);
  manager->CreateWebView(window_ != nullptr ? window_->NativeWindow() : 0, &client, address.c_str(), handler);
}

void ShellWindowDelegateView::CallPage(int code) {
  if (service_ == nullptr) return;
  orm::IOrmWebViewManager* manager = service_->GetWebViewManager();
  if (manager == nullptr) return;
  // The code goes in as a decimal number: CallPage(5) runs "PagrinCallJs(5)". Frame and context
  // keys are those last stored by OnContextCreated.
  const std::u16string script = u"PagrinCallJs(" + support::utf8ToUtf16(std::to_string(code)) + u")";
  manager->ExecuteJavaScript(webViewId_.load(), frameKey_.load(), contextKey_.load(), script.c_str());
}

void ShellWindowDelegateView::OpenFileInPage(const std::string& text) {
  const int32_t id = webViewId_.load();
  // Id 0 is the initial value and means that no web view has been reported yet; the request is
  // then dropped, not queued.
  if (id == 0 || service_ == nullptr) return;
  orm::IOrmWebViewManager* manager = service_->GetWebViewManager();
  if (manager == nullptr) return;
  const std::u16string address = support::utf8ToUtf16(AddressForFile(address_, text));
  manager->LoadUrl(id, address.c_str());
}

void ShellWindowDelegateView::OnWebViewCreated(int32_t id, int32_t) {
  webViewId_.store(id);
  orm::IOrmWebViewManager* manager = service_ != nullptr ? service_->GetWebViewManager() : nullptr;
  // Without a manager the window handle is stored as 0, and ShowDocumentWindow is still called
  // with it.
  webViewWindow_.store(manager != nullptr ? manager->GetWebViewWindow(id) : 0);
  if (window_ != nullptr) window_->ShowDocumentWindow(webViewWindow_.load());
}

// Each new script context overwrites the keys, so after a page load CallPage addresses the new
// context instead of the old one.
void ShellWindowDelegateView::OnContextCreated(int32_t, int32_t frameKey, int32_t contextKey, const std::u16string&) {
  frameKey_.store(frameKey);
  contextKey_.store(contextKey);
}

void ShellWindowDelegateView::OnPageCommand(int32_t, const std::u16string& text) {
  if (window_ == nullptr) return;
  const std::string command = support::utf16ToUtf8(text);
  if (command.empty()) return;
  // Only the text before the first comma counts; with no comma, find returns npos and substr takes
  // the whole text. "1000,abc" gives "1000", which leads to OpenWithOtherAppTask.
  const std::string first = command.substr(0, command.find(','));
  // The number at the start of the first piece, as the browser's string
  // conversion reads it: digits after an optional sign, the rest ignored.
  int code = 0;
  const char* begin = first.data();
  const char* end = begin + first.size();
  // std::from_chars accepts a minus sign but not a plus, so a leading plus is skipped by hand:
  // "+997" reads as 997.
  if (begin != end && *begin == '+') ++begin;
  // Text with no number at its start, or a number too large for int, ends here without any action.
  // Leading blanks are not skipped, so " 998" is rejected while "998x" reads as 998.
  if (std::from_chars(begin, end, code).ec != std::errc()) return;
  switch (code) {
    case kFullScreenA:
    case kFullScreenB:
    // The code itself is passed on, so the window can tell the three full-screen requests apart.
    case kFullScreenC: window_->SetFullScreenState(code); break;
    case kExitFullScreen: window_->ExitFullScreen(); break;
    case kOpenWithOtherApp: window_->OpenWithOtherAppTask(); break;
    default: break;
  }
}

// Both service and start.config must be non-null; only the window may be missing.
ShellWindowDelegateView* StartBrowser(orm::IHnBrowsingService* service, DocumentWindow* window,
                                      const BrowserStart& start) {
  // The window comes first because CreateBrowser later asks it for its client rectangle and native
  // handle.
  if (window != nullptr) window->CreateFromConfig(*start.config);
  auto* host = new ShellWindowDelegateView(service, window, start);
  // The delegate must be in place before Initialize, or callbacks made during initialisation would
  // not reach the host and its start-up switches would be missed.
  service->SetDelegate(host);
  service->Initialize();
  host->CreateBrowser();
  return host;
}

}  // namespace docviewer
