// The JS class NodePagrinViewerCommon: converter start-up, file-type and
// password checks, and the log and report forwarders of the pages.
#pragma once

#include <node_api.h>

namespace pagrins {

void DefineNodePagrinViewerCommon(napi_env env, napi_value exports);

}  // namespace pagrins
