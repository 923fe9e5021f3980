// The module: registered with Node-API from a load-time initialiser (the
// data export _register_pagrins_module_ holds its address), it defines the
// classes on every environment (page or worker) that requires it.
#include <node_api.h>

#include "addons/docviewer/NodePagrinViewerBorderLess.h"
#include "addons/docviewer/NodePdf.h"
#include "addons/docviewer/NodeWord.h"
#include "addons/docviewer/node_binding/NodePagrinViewerCommon.h"

namespace {

napi_value InitModule(napi_env env, napi_value exports) {
  pagrins::DefineNodePdf(env, exports);
  pagrins::DefineNodeWord(env, exports);
  pagrins::DefineNodePagrinViewerBorderLess(env, exports);
  pagrins::DefineNodePagrinViewerCommon(env, exports);
  return exports;
}

napi_module g_module = {
    1,                              // nm_version
    0,                              // nm_flags
    "bindings\\src\\node_binding",  // nm_filename
    InitModule,                     // nm_register_func
    "pagrins_module",               // nm_modname
    nullptr,                        // nm_priv
    {nullptr, nullptr, nullptr, nullptr},
};

void RegisterModule() { napi_module_register(&g_module); }

__attribute__((constructor)) void RegisterAtLoad() { RegisterModule(); }

}  // namespace

extern "C" {
__attribute__((visibility("default"))) void (*_register_pagrins_module_)() = RegisterModule;
}
