// The Engine's methods for animation objects and command buffers: their
// creation, the single updates on the calling thread, and the list updates
// on the worker pool. Each takes its native Engine (null when the receiver
// is no Engine: the method answers null) and the call. Bad arguments give
// null (nothing is created); a refusal of the engine gives the object with
// id 0 and no buffer.
#pragma once

#include <v8.h>

#include <cstdint>

#include "addons/scene/module/BindingEngine.h"

namespace tarvo::engine {

// createComponent(2, clipEntries, entities): an animator component;
// createComponent(3, joints): a skinning component. Both EngineComponent.
// Called by createComponent once it has read the type.
void createAnimationComponent(BindingEngine* engine, uint32_t type, const v8::FunctionCallbackInfo<v8::Value>& info);
// createDataModel(type, bytes): type 1 an animation clip, type 2 a
// skeleton's inverse bind matrices; an EngineDataModel with id only (0 for
// any other type).
void createDataModel(BindingEngine* engine, const v8::FunctionCallbackInfo<v8::Value>& info);
// createAnimationClipBinding(arrayBuffer, offset, clipCount, listLength,
// captureMode): an EngineAnimationClipBinding with id only.
void createAnimationClipBinding(BindingEngine* engine, const v8::FunctionCallbackInfo<v8::Value>& info);
// createAnimatorControllerModel(layers), createAnimatorControllerStateModel(
// entries): their objects with id, buffer and memoryID.
void createAnimatorControllerModel(BindingEngine* engine, const v8::FunctionCallbackInfo<v8::Value>& info);
void createAnimatorControllerStateModel(BindingEngine* engine, const v8::FunctionCallbackInfo<v8::Value>& info);
// createMatrixFlowCommandBuffer(byteSize): an EngineMatrixFlowCommandBuffer
// with id, buffer and memoryID.
void createMatrixFlowCommandBuffer(BindingEngine* engine, const v8::FunctionCallbackInfo<v8::Value>& info);
// updateAnimator(handler), updateSkinningMatrix(handler): one object, on the
// calling thread; null.
void updateAnimator(BindingEngine* engine, const v8::FunctionCallbackInfo<v8::Value>& info);
void updateSkinningMatrix(BindingEngine* engine, const v8::FunctionCallbackInfo<v8::Value>& info);
// updateAnimators(list), updateAnimatorControllers(list),
// updateSkinningMatrices(list): a handler list (bytes) updated on the
// worker pool (AnimationListUpdate.h); null.
void updateAnimators(BindingEngine* engine, const v8::FunctionCallbackInfo<v8::Value>& info);
void updateAnimatorControllers(BindingEngine* engine, const v8::FunctionCallbackInfo<v8::Value>& info);
void updateSkinningMatrices(BindingEngine* engine, const v8::FunctionCallbackInfo<v8::Value>& info);

}  // namespace tarvo::engine
