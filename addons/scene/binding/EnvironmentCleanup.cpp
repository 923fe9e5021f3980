/*
 * Ties the deletion of a thread's wrapped objects to the end of its environment; a thread-local
 * flag prevents a second hook and is cleared when the hook runs.
 */
#include "addons/scene/binding/EnvironmentCleanup.h"

#include <node.h>

#include "addons/scene/binding/BindingBase.h"

namespace ky {

namespace {

thread_local bool cleanupInstalled = false;

void cleanUpEnvironment(void*) {
  cleanupInstalled = false;
  releaseWrappedObjects();
}

}  // namespace

void installEnvironmentCleanup(v8::Isolate* isolate) {
  if (cleanupInstalled) return;
  node::AddEnvironmentCleanupHook(isolate, cleanUpEnvironment, nullptr);
  cleanupInstalled = true;
}

}  // namespace ky
