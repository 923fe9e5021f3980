/*
 * Builds the text of a failed call's exception and explains why an endpoint name is unusable.
 */
#include "platform/rpc/RpcTypes.h"

#include "support/TextConv.h"
#include "platform/rpc/Wire.h"

namespace platform::rpc {

// text_ reads detail_, so detail_ must stay declared before it.
RpcException::RpcException(Status status, std::string detail)
    : status_(status),
      detail_(std::move(detail)),
      text_("RPC call failed with status " + std::to_string(status) + (detail_.empty() ? "" : ": " + detail_)) {}

std::string endpointFormatProblem(std::u16string_view endpoint) {
  auto name = support::utf16ToUtf8Strict(endpoint);
  if (!name) return "not valid text";
  if (name->empty()) return "empty name";
  std::string path;
  // Any other status, even a failure, counts as a usable name.
  if (wire::endpointSocketPath(*name, kOk, path) == kInvalidEndpointFormat) return "name too long";
  return {};
}

}  // namespace platform::rpc
