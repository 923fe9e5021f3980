// The viewer's browser-process handler for the web runtime and its scheme
// handler factory: every "vantel://" address is answered from the pages
// built into the program.
#pragma once

#include <string>

#include "apps/docviewer/webhost/NoQIComObject.h"
#include "apps/docviewer/webhost/OrmInterfaces.h"

namespace docviewer {

// Maps an address to an embedded page: the query is dropped and every
// "vantel://" removed; what remains is the page's path. An unknown path gets
// no data, the counter 1861/29 and one log line.
class ClientSchemeHandlerFactory final : public NoQIComObject<orm::IOrmSchemeHandlerFactory> {
 public:
  orm::HRESULT Create(const char16_t* address, orm::IOrmResponse* response) override;
};

class OfficeViewSimpleApp final : public NoQIComObject<orm::IOrmBrowserProcessHandler> {
 public:
  OfficeViewSimpleApp(orm::IHnBrowsingService* service, std::u16string loadPath, std::u16string cachePath);

  // Registers the scheme factory for "vantel", domain "office_view".
  void OnContextInitialized() override;
  // Child processes get "disable-databases" (once).
  void OnBeforeChildProcessLaunch(orm::IOrmCommandLine* commandLine) override;
  void Reserved3() override {}
  // The viewer's default switches, each only where the command line lacks it;
  // switches given before keep their values.
  void OnBeforeCommandLineProcessing(const char16_t* processType, orm::IOrmCommandLine* commandLine) override;
  bool Reserved5() override { return false; }
  bool Reserved6() override { return false; }
  // <cache path>/corvane_cache, nothing when no cache path is configured.
  void GetCachePath(orm::IStringWriter* out) override;
  void Reserved8() override {}
  bool Reserved9() override { return false; }
  void Reserved10() override {}
  void Reserved11() override {}

 private:
  orm::IHnBrowsingService* service_;
  std::u16string loadPath_;
  std::u16string cachePath_;
};

}  // namespace docviewer
