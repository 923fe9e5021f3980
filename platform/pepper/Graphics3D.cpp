/*
 * Keeps one reference on a runtime context for each wrapper object that holds it, and forwards
 * resizing and swapping to the runtime's table. The table and the core services are looked up
 * through the current module at each use, so without a module the calls report an error or do
 * nothing.
 */
#include "platform/pepper/Graphics3D.h"

#include "platform/pepper/BrowserInterface.h"
#include "platform/pepper/Instance.h"
#include "platform/pepper/c/PepperBrowser.h"

namespace pp {

namespace {

const PPB_Graphics3D_1_0* contexts() { return browserInterface<PPB_Graphics3D_1_0>(PPB_GRAPHICS_3D_INTERFACE_1_0); }

void addRefResource(PP_Resource resource) {
  if (resource == 0) return;
  if (Module* module = Module::Get(); module && module->core()) module->core()->AddRefResource(resource);
}

void releaseResource(PP_Resource resource) {
  if (resource == 0) return;
  if (Module* module = Module::Get(); module && module->core()) module->core()->ReleaseResource(resource);
}

}  // namespace

Graphics3D::Graphics3D(const Instance& instance, const int32_t attribList[]) {
  // Create hands over a reference that belongs to this object, so none is added here; the
  // destructor gives it back.
  if (const auto* table = contexts()) context_ = table->Create(instance.pp_instance(), 0, attribList);
}

Graphics3D::Graphics3D(const Graphics3D& other) : context_(other.context_) { addRefResource(context_); }

Graphics3D& Graphics3D::operator=(const Graphics3D& other) {
  if (this != &other) {
    // Referencing first keeps the count up when both objects hold the same context: 2, 3, 2 and
    // not 2, 1, 2.
    addRefResource(other.context_);
    releaseResource(context_);
    context_ = other.context_;
  }
  return *this;
}

Graphics3D::~Graphics3D() { releaseResource(context_); }

int32_t Graphics3D::ResizeBuffers(int32_t width, int32_t height) {
  const auto* table = contexts();
  if (!table || is_null()) return PP_ERROR_BADRESOURCE;
  return table->ResizeBuffers(context_, width, height);
}

int32_t Graphics3D::SwapBuffers(const CompletionCallback& callback) {
  const auto* table = contexts();
  const int32_t result =
      !table || is_null() ? PP_ERROR_BADRESOURCE : table->SwapBuffers(context_, callback.pp_completion_callback());
  // A swap that fails at once never runs the callback; it still runs, with
  // the failure, from the main thread's queue, so that what it holds is freed.
  if (result != PP_OK_COMPLETIONPENDING && !callback.is_null()) {
    // With a null context, for example, the caller gets PP_ERROR_BADRESOURCE at once and the
    // callback gets the same code later.
    if (Module* module = Module::Get(); module && module->core()) {
      module->core()->CallOnMainThread(0, callback, result);
    }
  }
  return result;
}

}  // namespace pp
