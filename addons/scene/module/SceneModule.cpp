// The node module "scene_logic": its exports are getEngine and getVersion.
// It registers under node's own context-aware entry, so every node Worker
// that loads it gets its own exports, classes and engines.
#include <node.h>
#include <v8.h>

#include "addons/scene/binding/EnvironmentCleanup.h"
#include "addons/scene/binding/Properties.h"
#include "addons/scene/module/EngineClasses.h"

namespace {

constexpr char kVersion[] = "138";

// { version: "138" }, a fresh object each call.
void getVersion(const v8::FunctionCallbackInfo<v8::Value>& info) {
  v8::Isolate* isolate = info.GetIsolate();
  v8::Local<v8::Object> result = v8::Object::New(isolate);
  ky::setStringProperty(isolate, result, "version", kVersion);
  info.GetReturnValue().Set(result);
}

// A new, independent engine (its own memory, threads and subsystems) behind
// a new Engine object. Arguments are ignored. Throws an Error when the
// engine's worker threads cannot start.
void getEngine(const v8::FunctionCallbackInfo<v8::Value>& info) {
  v8::Local<v8::Object> engine;
  if (tarvo::engine::newEngine(info.GetIsolate()).ToLocal(&engine)) info.GetReturnValue().Set(engine);
}

void exportFunction(v8::Local<v8::Object> exports, v8::Local<v8::Context> context, const char* name,
                    v8::FunctionCallback callback) {
  v8::Isolate* isolate = context->GetIsolate();
  v8::HandleScope scope(isolate);
  v8::Local<v8::Function> function =
      v8::FunctionTemplate::New(isolate, callback)->GetFunction(context).ToLocalChecked();
  v8::Local<v8::String> key = v8::String::NewFromUtf8(isolate, name, v8::NewStringType::kInternalized).ToLocalChecked();
  function->SetName(key);
  exports->Set(context, key, function).Check();
}

}  // namespace

NODE_MODULE_INIT(/* exports, module, context */) {
  exportFunction(exports, context, "getEngine", getEngine);
  exportFunction(exports, context, "getVersion", getVersion);
  ky::installEnvironmentCleanup(context->GetIsolate());
}
