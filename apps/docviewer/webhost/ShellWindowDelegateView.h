// The viewer's host object for its page: the browsing service's delegate
// (start-up switches, the browser-process handler), the maker of the web
// view and its address, the receiver of the page's commands, and the one that
// runs script in the page and loads another file's address.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "apps/docviewer/office_view/LaunchConfig.h"
#include "apps/docviewer/webhost/DocumentWindow.h"
#include "apps/docviewer/webhost/NoQIComObject.h"
#include "apps/docviewer/webhost/OfficeViewSimpleHandler.h"
#include "apps/docviewer/webhost/OrmInterfaces.h"
#include "apps/docviewer/webhost/ViewerAddress.h"

namespace docviewer {

struct BrowserStart {
  const LaunchConfig* config = nullptr;
  bool batchMode = false;
  std::string batchQuery;
};

class ShellWindowDelegateView final : public NoQIComObject<orm::IHnBrowsingServiceDelegate>,
                                      public OfficeViewSimpleHandler::Delegate {
 public:
  ShellWindowDelegateView(orm::IHnBrowsingService* service, DocumentWindow* window, const BrowserStart& start);
  ~ShellWindowDelegateView() override;

  // The host alive now (control events of the pipe reach the page through it).
  static ShellWindowDelegateView* Current();

  // IHnBrowsingServiceDelegate
  void OnBeforeInitialize(orm::IOrmStartupSettings* settings) override;
  void GetBrowserProcessHandler(orm::IOrmBrowserProcessHandler** out) override;
  void Reserved3() override {}

  // Makes the web view on the document window with the page's address.
  void CreateBrowser();
  // Runs PagrinCallJs(code) in the page.
  void CallPage(int code);
  // Loads another file's page; nothing before the web view exists.
  void OpenFileInPage(const std::string& text);

  // OfficeViewSimpleHandler::Delegate
  void OnWebViewCreated(int32_t id, int32_t value) override;
  void OnContextCreated(int32_t id, int32_t frameKey, int32_t contextKey, const std::u16string& text) override;
  void OnPageCommand(int32_t id, const std::u16string& text) override;

  const ViewerAddress& Address() const { return address_; }
  int32_t WebViewId() const { return webViewId_.load(); }

 private:
  orm::IHnBrowsingService* service_;
  DocumentWindow* window_;
  bool debug_;
  std::u16string loadPath_;
  std::u16string cachePath_;
  ViewerAddress address_;
  std::atomic<int32_t> webViewId_{0};
  std::atomic<int32_t> webViewWindow_{0};
  std::atomic<int32_t> frameKey_{0};
  std::atomic<int32_t> contextKey_{0};
};

// The browsing service's start: the window made from the configuration, the
// host object as the service's delegate, the runtime initialised and the web
// view requested. The host belongs to the window afterwards.
ShellWindowDelegateView* StartBrowser(orm::IHnBrowsingService* service, DocumentWindow* window,
                                      const BrowserStart& start);

}  // namespace docviewer
