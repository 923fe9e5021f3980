// The JS class NodePagrinViewerBorderLess: a workbook of the spreadsheet
// page's render worker through the outside converter, drawn as tiles.
#pragma once

#include <node_api.h>

namespace pagrins {

void DefineNodePagrinViewerBorderLess(napi_env env, napi_value exports);

}  // namespace pagrins
