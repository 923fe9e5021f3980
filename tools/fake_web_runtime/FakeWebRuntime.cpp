// The runtime's entry: hands out its one browsing service.
#include <cstdlib>
#include <cstring>

#include "tools/fake_web_runtime/CallRecorder.h"

namespace {

struct BrowsingService {
  int placeholder = 0;
};

bool nullServiceAsked() {
  const char* value = std::getenv("FAKE_WEB_RUNTIME_NULL_SERVICE");
  return value != nullptr && std::strcmp(value, "1") == 0;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) void* GetHnBrowsingService() {
  fake_web_runtime::recordCall("GetHnBrowsingService");
  if (nullServiceAsked()) return nullptr;
  static BrowsingService service;
  return &service;
}
