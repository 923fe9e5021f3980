/*
 * Turns a host request into its JSON body. reqData goes in as a string, so JSON text held there is
 * escaped and needs a second parse at the other end.
 */
#include "apps/docviewer/ipc_client/HostRequest.h"

#include <json/value.h>

#include "apps/docviewer/office_view/JsonHelpers.h"

namespace docviewer {

std::string BuildHostRequestBody(const PagrinApiBaseRequest* request) {
  if (!request) return std::string();
  Json::Value body(Json::objectValue);
  if (request->name() == PagrinHostIpcCommonApiRequest::kName) {
    body["appId"] = request->appId;
    body["jsapiName"] = request->jsapiName;
    body["reqData"] = request->reqData;
    body["taskId"] = request->taskId;
  }
  return JsonToString(body);
}

}  // namespace docviewer
