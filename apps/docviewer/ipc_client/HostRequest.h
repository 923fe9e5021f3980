// Host requests: what the viewer asks of the messenger. Only the common
// request ("request_common_ipc") has a body: a compact JSON object of appId,
// jsapiName, reqData and taskId.
#pragma once

#include <cstdint>
#include <string>

namespace docviewer {

class PagrinApiBaseRequest {
 public:
  virtual ~PagrinApiBaseRequest() = default;
  virtual std::string name() const = 0;

  int32_t taskId = 0;
  int32_t reserved = 0;
  std::string appId;
  std::string reqData;
  std::string jsapiName;
};

class PagrinHostIpcCommonApiRequest : public PagrinApiBaseRequest {
 public:
  static constexpr const char* kName = "request_common_ipc";
  std::string name() const override { return kName; }
};

// The JSON body of a request; "{}" for a request of another name, empty for
// none (or when writing fails).
std::string BuildHostRequestBody(const PagrinApiBaseRequest* request);

}  // namespace docviewer
