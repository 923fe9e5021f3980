// The web host's objects against a recording runtime of the test's own: the
// host object's page scripts and file loads, the handler's query answers and
// reference counts, and its download bookkeeping.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "apps/docviewer/webhost/OfficeViewSimpleHandler.h"
#include "apps/docviewer/webhost/SchemeHandler.h"
#include "apps/docviewer/webhost/ShellWindowDelegateView.h"
#include "support/TextConv.h"
#include "support/testing/TempDir.h"

namespace webhost_test {
namespace {

using support::utf16ToUtf8;

// Keeps each view call a test cares about as one line of text, in call order, so that a test can
// compare the whole sequence at once. The reference counts are constants because the object is a
// member of RecordingService and ends with it, not with a last Release.
class RecordingManager final : public orm::IOrmWebViewManager {
 public:
  orm::HRESULT QueryInterface(const orm::Guid&, void**) override { return orm::kNoInterface; }
  uint32_t AddRef() override { return 1; }
  uint32_t Release() override { return 1; }
  orm::HRESULT GetDispatchInfo(void*) override { return orm::kNotImplemented; }
  orm::HRESULT GetDispatchNames(void*, void*) override { return orm::kNotImplemented; }
  orm::HRESULT Dispatch(int32_t, void*, void*) override { return orm::kNotImplemented; }
  orm::HRESULT CreateWebView(int32_t parent, const orm::Rect*, const char16_t* address,
                             orm::IOrmWebViewHandler* handler) override {
    calls.push_back("CreateWebView " + std::to_string(parent) + " " + utf16ToUtf8(address));
    // Holds the handler as the runtime would. The handler's count starts at 0, so this reference
    // keeps it alive until the test releases it.
    handler->AddRef();
    this->handler = handler;
    return orm::kOk;
  }
  orm::HRESULT LoadUrl(int32_t id, const char16_t* address) override {
    calls.push_back("LoadUrl " + std::to_string(id) + " " + utf16ToUtf8(address));
    return orm::kOk;
  }
  orm::HRESULT Reserved3() override { return orm::kOk; }
  // A window number that differs from the view id, so a mix-up of the two shows: view 3 has window
  // 300, which the host test expects as "show 300".
  int32_t GetWebViewWindow(int32_t id) override { return id * 100; }
  orm::HRESULT Reserved5() override { return orm::kOk; }
  orm::HRESULT CloseWebView(int32_t id, int32_t value) override {
    calls.push_back("CloseWebView " + std::to_string(id) + " " + std::to_string(value));
    return orm::kOk;
  }
  orm::HRESULT Reserved7() override { return orm::kOk; }
  orm::HRESULT RegisterSchemeHandlerFactory(const char16_t*, const char16_t*, orm::IOrmSchemeHandlerFactory*) override {
    return orm::kOk;
  }
  orm::HRESULT ExecuteJavaScript(int32_t id, int32_t frame, int32_t context, const char16_t* script) override {
    calls.push_back("ExecuteJavaScript " + std::to_string(id) + " " + std::to_string(frame) + " " +
                    std::to_string(context) + " " + utf16ToUtf8(script));
    return orm::kOk;
  }
  std::vector<std::string> calls;
  // Carries the reference taken in CreateWebView; the test plays the runtime's events through it
  // and must release it at the end.
  orm::IOrmWebViewHandler* handler = nullptr;
};

class RecordingService final : public orm::IHnBrowsingService {
 public:
  orm::HRESULT QueryInterface(const orm::Guid&, void**) override { return orm::kNoInterface; }
  uint32_t AddRef() override { return 1; }
  uint32_t Release() override { return 1; }
  orm::HRESULT GetDispatchInfo(void*) override { return orm::kNotImplemented; }
  orm::HRESULT GetDispatchNames(void*, void*) override { return orm::kNotImplemented; }
  orm::HRESULT Dispatch(int32_t, void*, void*) override { return orm::kNotImplemented; }
  orm::HRESULT SetDelegate(orm::IHnBrowsingServiceDelegate* d) override {
    // One of the two references that keep the host alive in the test; the other is taken by
    // RecordingWindow::SetWebViewHost.
    d->AddRef();
    delegate = d;
    return orm::kOk;
  }
  orm::HRESULT Initialize() override { return orm::kOk; }
  orm::HRESULT Shutdown() override { return orm::kOk; }
  orm::IOrmWebViewManager* GetWebViewManager() override { return &manager; }
  orm::IOrmValueFactory* GetValueFactory() override { return nullptr; }
  RecordingManager manager;
  orm::IHnBrowsingServiceDelegate* delegate = nullptr;
};

// Logs what the host asks of its window. NativeWindow gives 5, which must turn up as the parent in
// the recorded CreateWebView line.
class RecordingWindow final : public docviewer::DocumentWindow {
 public:
  void CreateFromConfig(const docviewer::LaunchConfig&) override { actions.push_back("create"); }
  int32_t NativeWindow() override { return 5; }
  orm::Rect ClientRect() override { return {0, 0, 640, 480}; }
  void SetWebViewHost(docviewer::ShellWindowDelegateView* h) override {
    // Pairs with the explicit window.host->Release() in the test, since this window has no
    // destructor that would let the host go.
    h->AddRef();
    host = h;
  }
  void ShowDocumentWindow(int32_t w) override { actions.push_back("show " + std::to_string(w)); }
  void SetFullScreenState(int code) override { actions.push_back("full " + std::to_string(code)); }
  void ExitFullScreen() override { actions.push_back("exit"); }
  void OpenWithOtherAppTask() override { actions.push_back("open"); }
  std::vector<std::string> actions;
  docviewer::ShellWindowDelegateView* host = nullptr;
};

// Plays one whole life of the host: start, calls before and after the web view exists, the closing
// event, and the two releases. The steps depend on each other, since each expectation builds on
// the calls recorded so far.
TEST(ShellWindowDelegateView, ScriptsAndFileLoadsWaitForTheirStepAndTheHostGoesWithItsLastOwner) {
  RecordingService service;
  RecordingWindow window;
  docviewer::LaunchConfig config;
  config.fileName = u"C:\\a.pdf";
  docviewer::BrowserStart start;
  start.config = &config;
  docviewer::ShellWindowDelegateView* host = docviewer::StartBrowser(&service, &window, start);
  EXPECT_EQ(docviewer::ShellWindowDelegateView::Current(), host);
  ASSERT_EQ(service.manager.calls.size(), 1u);
  // rfind with position 0 finds the text only at the very start, so this is a prefix check; what
  // follows "filepath=...&" is left open. The path C:\a.pdf arrives as C%3A%2Fa%2Epdf: the
  // backslash becomes a slash, then colon, slash and dot are escaped.
  EXPECT_EQ(service.manager.calls[0].rfind("CreateWebView 5 vantel://PagrinViewer/PagrinViewer/viewer.html?filepath="
                                           "C%3A%2Fa%2Epdf&",
                                           0),
            0u)
      << service.manager.calls[0];

  // Before the web view: no load, scripts with keys 0.
  host->OpenFileInPage("x.pdf");
  // No context is known yet, so this script is recorded with id, frame and context all 0, while
  // the file load just before it leaves no line at all.
  host->CallPage(997);
  // From here on the host knows view 3, and with the next event frame 11 and context 22; script
  // 998 must carry exactly these three numbers.
  service.manager.handler->OnWebViewCreated(3, 0);
  service.manager.handler->OnContextCreated(3, 11, 22, nullptr);
  host->CallPage(998);
  host->OpenFileInPage("D:\\b c.docx");
  // The load takes over the suffix of the host's own address, and the space in "b c.docx" is
  // written as a plus sign.
  const std::vector<std::string> expected{
      "ExecuteJavaScript 0 0 0 PagrinCallJs(997)", "ExecuteJavaScript 3 11 22 PagrinCallJs(998)",
      "LoadUrl 3 vantel://PagrinViewer/PagrinViewer/viewer.html?filepath=D%3A%2Fb+c%2Edocx" + host->Address().suffix};
  // Skips the first entry, the CreateWebView line already checked above.
  EXPECT_EQ(std::vector<std::string>(service.manager.calls.begin() + 1, service.manager.calls.end()), expected);
  EXPECT_EQ(window.actions, (std::vector<std::string>{"create", "show 300"}));

  // After the runtime forgets the delegate, window callbacks stop.
  service.manager.handler->OnWebViewClosing(3);
  // The closing event has cleared the handler's delegate pointer, so this command reaches neither
  // host nor window and the count of actions stays at 2.
  service.manager.handler->OnPageCommand(3, u"996");
  EXPECT_EQ(window.actions.size(), 2u);

  // Window and runtime each hold the host; the last release ends it.
  service.manager.calls.clear();
  // The window's release alone must not close the view; only the second one, through the service's
  // delegate pointer, may record CloseWebView.
  window.host->Release();
  EXPECT_TRUE(service.manager.calls.empty());
  service.delegate->Release();
  EXPECT_EQ(service.manager.calls, (std::vector<std::string>{"CloseWebView 3 1"}));
  EXPECT_EQ(docviewer::ShellWindowDelegateView::Current(), nullptr);
  // Gives back the reference that RecordingManager took in CreateWebView. It comes last because
  // the handler was still needed for the events above.
  service.manager.handler->Release();
}

TEST(OfficeViewSimpleHandler, AnswersQueriesForItsSecondaryInterfacesOnly) {
  auto* handler = new docviewer::OfficeViewSimpleHandler(nullptr, nullptr);
  handler->AddRef();
  void* out = nullptr;
  // The null check comes before the id is looked at, so even a known id gives kInvalidPointer and
  // no reference is taken.
  EXPECT_EQ(handler->QueryInterface(orm::kIidContextMenuHandler, nullptr), orm::kInvalidPointer);
  EXPECT_EQ(handler->QueryInterface(orm::kIidContextMenuHandler, &out), orm::kOk);
  // The handler has four base classes, each with its own place in the object, so the answer must
  // be the address of the matching base and not just that of the handler.
  EXPECT_EQ(out, static_cast<orm::IOrmContextMenuHandler*>(handler));
  EXPECT_EQ(handler->QueryInterface(orm::kIidRequestHandler, &out), orm::kOk);
  EXPECT_EQ(handler->QueryInterface(orm::kIidDragHandler, &out), orm::kOk);
  const orm::Guid other{1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
  // A refused query must not count; the total checked next would be 6 if it did.
  EXPECT_EQ(handler->QueryInterface(other, &out), orm::kNoInterface);
  // Three references from the queries and the test's own.
  EXPECT_EQ(handler->AddRef(), 5u);
  EXPECT_EQ(handler->GetDispatchInfo(nullptr), orm::kFail);
  // Takes the count from 5 down to 1, so the release after the loop is the one that returns 0 and
  // deletes the handler.
  for (int i = 0; i < 4; ++i) handler->Release();
  EXPECT_EQ(handler->Release(), 0u);
}

// Remembers the path it is told to continue with. An empty path therefore means that Continue was
// not called with a name.
class Continuation final : public orm::IOrmDownloadCallback {
 public:
  orm::HRESULT QueryInterface(const orm::Guid&, void**) override { return orm::kNoInterface; }
  uint32_t AddRef() override { return 1; }
  uint32_t Release() override { return 1; }
  orm::HRESULT GetDispatchInfo(void*) override { return orm::kNotImplemented; }
  orm::HRESULT GetDispatchNames(void*, void*) override { return orm::kNotImplemented; }
  orm::HRESULT Dispatch(int32_t, void*, void*) override { return orm::kNotImplemented; }
  orm::HRESULT Continue(const char16_t* p, int32_t) override {
    path = p;
    return orm::kOk;
  }
  std::u16string path;
};

// Follows the entry for one key from its first download to completion, then tries the refusals: a
// null key, a null callback and a folder that does not exist.
TEST(OfficeViewSimpleHandler, DownloadsGetNamesOfTheirOwnAndAPendingKeyKeepsItsFirstPath) {
  vantel::testing::TempDir dir("pagrin-dl-");
  auto* handler = new docviewer::OfficeViewSimpleHandler(nullptr, nullptr);
  handler->AddRef();
  handler->SetDownloadFolder(support::utf8ToUtf16(dir.path()));
  Continuation first, second, third;
  EXPECT_TRUE(handler->OnBeforeDownload(0, u"k", u"report.docx", &first));
  EXPECT_TRUE(handler->OnBeforeDownload(0, u"k", u"report.docx", &second));
  // Same key and same suggested name, yet two files: the name comes from the system and not from
  // "report.docx".
  EXPECT_NE(first.path, second.path);
  EXPECT_EQ(handler->PendingDownload(u"k"), first.path);
  EXPECT_FALSE(handler->OnBeforeDownload(0, nullptr, u"report.docx", &third));
  EXPECT_FALSE(handler->OnBeforeDownload(0, u"j", u"report.docx", nullptr));
  // State 2 is not the completed state, so the entry stays; state 1 below removes it and the
  // lookup turns empty.
  handler->OnDownloadUpdated(0, u"k", 2);
  EXPECT_EQ(handler->PendingDownload(u"k"), first.path);
  handler->OnDownloadUpdated(0, u"k", 1);
  EXPECT_EQ(handler->PendingDownload(u"k"), u"");
  // A folder that cannot hold the file leaves the download to the runtime.
  handler->SetDownloadFolder(support::utf8ToUtf16(dir.file("missing")));
  // The file cannot be created inside a missing folder, so the handler returns false before it
  // would call Continue, and the third path stays empty.
  EXPECT_FALSE(handler->OnBeforeDownload(0, u"m", u"a.xlsx", &third));
  EXPECT_TRUE(third.path.empty());
  handler->Release();
}

}  // namespace
}  // namespace webhost_test
