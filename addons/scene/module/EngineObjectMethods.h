// The Engine's methods for entities and components: creation, naming and the
// world refresh. Each takes its native Engine (null when the receiver is no
// Engine: the method answers null) and the call.
#pragma once

#include <v8.h>

#include "addons/scene/module/BindingEngine.h"

namespace tarvo::engine {

// createEntity(is3D = false, count = 1): a batch of count entities (0
// counts as 1), an EngineEntity whose id is 0 when the engine refuses
// (a count of 4096 or more).
void createEntity(BindingEngine* engine, const v8::FunctionCallbackInfo<v8::Value>& info);
// createComponent(type, count = 1): type 1 a batch of bounds components (an
// EngineComponent, id 0 when refused); types 2 and 3 the animation
// components (AnimationMethods.h); any other type null.
void createComponent(BindingEngine* engine, const v8::FunctionCallbackInfo<v8::Value>& info);
// setEntityName(handler, name): renames the entity unless the handler is 0
// or the name empty; null.
void setEntityName(BindingEngine* engine, const v8::FunctionCallbackInfo<v8::Value>& info);
// refreshWorldTransform(): one frame's refresh; null.
void refreshWorldTransform(BindingEngine* engine, const v8::FunctionCallbackInfo<v8::Value>& info);

}  // namespace tarvo::engine
