/*
 * Answers the web runtime's page requests from resources built into the program and supplies its
 * browser-process settings. Once the runtime's context is ready, OfficeViewSimpleApp registers a
 * ClientSchemeHandlerFactory with the web view manager, and requests on the viewer's scheme then
 * go to its Create. Create reduces an address to a resource path, looks it up and fills the
 * response with kind, MIME type and bytes. The command-line methods add switches that are missing,
 * so calling them again adds nothing twice.
 */
#include "apps/docviewer/webhost/SchemeHandler.h"

#include <cstdint>
#include <utility>

#include "apps/docviewer/exports/HostCallbacks.h"
#include "apps/docviewer/ipc_client/IpcSettings.h"
#include "apps/docviewer/log/ViewerLog.h"
#include "apps/docviewer/office_view/ViewerResources.h"
#include "apps/docviewer/webhost/MimeTypes.h"
#include "support/TextConv.h"

namespace docviewer {
namespace {

constexpr int32_t kServedKind = 2;
constexpr int32_t kPageCounter = 1861;
constexpr int32_t kKeyUnknownPath = 29;

}  // namespace

orm::HRESULT ClientSchemeHandlerFactory::Create(const char16_t* address, orm::IOrmResponse* response) {
  std::u16string path = address != nullptr ? std::u16string(address) : std::u16string();
  const size_t query = path.find(u'?');
  if (query != std::u16string::npos) path.resize(query);
  const std::u16string scheme = support::utf8ToUtf16(kViewerScheme);
  // The search restarts from the beginning after each removal, so a scheme that only forms when
  // the text around a removed one joins up is removed too.
  for (size_t at; (at = path.find(scheme)) != std::u16string::npos;) path.erase(at, scheme.size());
  const void* data = nullptr;
  size_t size = 0;
  // An unknown path still returns kOk with the response untouched; the failure shows only in the
  // counter and the log. This check precedes the one for a null response, so an unknown path is
  // reported even without a response.
  if (LoadEmbeddedResource(path, &data, &size) == nullptr) {
    IDKeyReportCallback(defaultChannelName().c_str(), kPageCounter, kKeyUnknownPath, 1);
    const std::string text = support::utf16ToUtf8(path);
    WriteLog(kLogInfo, "", "ClientSchemeHandlerFactory, error, url : %s", LogArg::fromString(text.c_str()));
    return orm::kOk;
  }
  if (response == nullptr) return orm::kInvalidPointer;
  std::u16string mime;
  GetMimeTypeForPath(path, mime);
  response->SetKind(kServedKind);
  response->SetMimeType(mime.c_str(), static_cast<int32_t>(mime.size()));
  response->SetData(data, size);
  return orm::kOk;
}

// The service is held as a plain pointer and no reference is taken here, so it must still be alive
// when OnContextInitialized runs.
OfficeViewSimpleApp::OfficeViewSimpleApp(orm::IHnBrowsingService* service, std::u16string loadPath,
                                         std::u16string cachePath)
    : service_(service), loadPath_(std::move(loadPath)), cachePath_(std::move(cachePath)) {}

void OfficeViewSimpleApp::OnContextInitialized() {
  if (service_ == nullptr) return;
  orm::IOrmWebViewManager* manager = service_->GetWebViewManager();
  if (manager == nullptr) return;
  manager->RegisterSchemeHandlerFactory(u"vantel", u"office_view", new ClientSchemeHandlerFactory());
}

void OfficeViewSimpleApp::OnBeforeChildProcessLaunch(orm::IOrmCommandLine* commandLine) {
  if (commandLine != nullptr && !commandLine->HasSwitch(u"disable-databases"))
    commandLine->AppendSwitch(u"disable-databases");
}

void OfficeViewSimpleApp::OnBeforeCommandLineProcessing(const char16_t*, orm::IOrmCommandLine* commandLine) {
  if (commandLine == nullptr) return;
  // No plug-in switches: the viewer's pages need no plug-in, and a plug-in
  // path would let a file beside the runtime run in the viewer.
  if (commandLine->HasSwitch(u"log-file")) commandLine->AppendSwitchWithValue(u"log-file", u"");
  if (!commandLine->HasSwitch(u"default-encoding")) commandLine->AppendSwitchWithValue(u"default-encoding", u"GB2312");
  if (!commandLine->HasSwitch(u"client-id") && !commandLine->HasSwitch(u"no-client-id"))
    commandLine->AppendSwitchWithValue(u"client-id", u"office_view");
  if (!commandLine->HasSwitch(u"disable-gpu")) commandLine->AppendSwitchWithValue(u"disable-gpu", u"1");
  // The add-on runs in the page and in its workers.
  if (!commandLine->HasSwitch(u"corvane-enable-node-on-web")) commandLine->AppendSwitch(u"corvane-enable-node-on-web");
  if (!commandLine->HasSwitch(u"corvane-enable-on-worker")) commandLine->AppendSwitch(u"corvane-enable-on-worker");
}

void OfficeViewSimpleApp::GetCachePath(orm::IStringWriter* out) {
  // With no cache path, nothing is written and the writer keeps what it had. Otherwise the
  // separator is always added: "C:/data" gives "C:/data/corvane_cache".
  if (out == nullptr || cachePath_.empty()) return;
  const std::u16string path = cachePath_ + u"/corvane_cache";
  out->Write(path.c_str(), path.size());
}

}  // namespace docviewer
