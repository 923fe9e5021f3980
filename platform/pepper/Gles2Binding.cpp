#include "platform/pepper/Gles2Binding.h"

#include <atomic>

namespace pp::gles2 {

namespace {

std::atomic<const PPB_OpenGLES2_1_0*> g_table{nullptr};
thread_local PP_Resource t_context = 0;

}  // namespace

bool Initialize(PPB_GetInterface getInterface) {
  const auto* table =
      getInterface ? static_cast<const PPB_OpenGLES2_1_0*>(getInterface(PPB_OPENGLES2_INTERFACE_1_0)) : nullptr;
  g_table.store(table);
  return table != nullptr;
}

const PPB_OpenGLES2_1_0* Table() { return g_table.load(); }

void SetCurrentContext(PP_Resource context) { t_context = context; }

PP_Resource CurrentContext() { return t_context; }

}  // namespace pp::gles2
