// What getEngine builds: the engine's JavaScript classes, installed once per
// thread, and a new, independent engine (its own memory, threads and
// subsystems) behind a new Engine object.
#pragma once

#include <v8.h>

#include "addons/scene/common/WorkerPool.h"

namespace tarvo::engine {

// Installs, in this order, EngineEntity, EngineComponent, EngineDataModel,
// EngineAnimationClipBinding, EngineAnimatorControllerModel,
// EngineAnimatorControllerStateModel, EngineMatrixFlowCommandBuffer and
// Engine; classes already installed on this thread stay as they are.
void installEngineClasses();
// A new Engine with its shared buffers (installs the classes first). When
// its worker threads cannot start, nothing is left of it and a JavaScript
// Error is thrown: the result is empty. `startThread` starts those threads
// (empty: std::thread).
v8::MaybeLocal<v8::Object> newEngine(v8::Isolate* isolate, WorkerPool::ThreadStarter startThread = {});

}  // namespace tarvo::engine
