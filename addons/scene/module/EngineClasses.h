// What getEngine builds: the engine's JavaScript classes, installed once per
// thread, and a new, independent engine (its own memory, threads and
// subsystems) behind a new Engine object.
#pragma once

#include <v8.h>

namespace tarvo::engine {

// Installs, in this order, EngineEntity, EngineComponent, EngineDataModel,
// EngineAnimationClipBinding, EngineAnimatorControllerModel,
// EngineAnimatorControllerStateModel, EngineMatrixFlowCommandBuffer and
// Engine; classes already installed on this thread stay as they are.
void installEngineClasses();
// A new Engine with its shared buffers (installs the classes first).
v8::Local<v8::Object> newEngine(v8::Isolate* isolate);

}  // namespace tarvo::engine
