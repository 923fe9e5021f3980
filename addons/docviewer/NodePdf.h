// The JS class NodePdf: one PDF document of the viewer's PDF page worker
// through the outside PDF wrapper.
#pragma once

#include <node_api.h>

namespace pagrins {

void DefineNodePdf(napi_env env, napi_value exports);

}  // namespace pagrins
