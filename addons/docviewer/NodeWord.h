// The JS class NodeWord: a word-processing or presentation document of the
// page worker through the outside converter, page by page.
#pragma once

#include <node_api.h>

namespace pagrins {

void DefineNodeWord(napi_env env, napi_value exports);

}  // namespace pagrins
