/*
 * Sends one request over local RPC and folds the reply and the failures into one string, so a test
 * can check a call with a single comparison.
 */
#include "tools/messenger/testing/StandinCalls.h"

#include <cstdlib>

#include "base/rpc/Base64.h"
#include "support/TextConv.h"

namespace messenger_testing {

namespace pr = platform::rpc;

std::string binPath(const std::string& program) {
  const char* dir = std::getenv("VANTEL_BIN_DIR");
  return std::string(dir ? dir : ".") + "/" + program;
}

std::string callMessenger(const std::string& endpoint, const std::string& request) {
  pr::Binding b;
  if (pr::bindingFromStringBinding(u"ncalrpc:[" + support::utf8ToUtf16(endpoint) + u"]", b) != pr::kOk)
    return "no binding to " + endpoint;
  try {
    char* r = pr::clientCall(b, kMessengerIf, 0, reinterpret_cast<const unsigned char*>(request.data()),
                             static_cast<int32_t>(request.size()));
    // The text is copied before its buffer is freed, and a null reply becomes an empty string,
    // which std::string could not be built from.
    std::string text = r ? r : "";
    std::free(r);
    return rpc::base64_decode(text);
  } catch (const pr::RpcException& e) {
    return "status " + std::to_string(e.status());
  }
}

}  // namespace messenger_testing
