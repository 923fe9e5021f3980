#include "platform/pepper/Gles2Binding.h"

#include <atomic>

namespace pp::gles2 {

namespace {

std::atomic<const PPB_OpenGLES2_1_0*> g_table{nullptr};
// Aligned past what malloc gives so that the thread-local block of a plug-in
// built with this wrapper is too. A plug-in is loaded with dlopen, so each
// thread's block is allocated on the heap; under the sanitizer build, the
// leak checker's runtime takes a block that starts 16 bytes into a page for
// one of a very old C library's and reads a size from before it, and its
// tracer then crashes at exit (about one run in a hundred, by where the heap
// put the block). An over-aligned block never starts there.
alignas(64) thread_local PP_Resource t_context = 0;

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
