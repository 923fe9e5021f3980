// The Engine's culling calls. Arguments: mask (ToUint32), eye, target and up
// (three numbers each), then fov, aspect, near, far (perspective) or left,
// right, bottom, top, near, far (orthographic), all narrowed to floats; with
// exactly one argument more, an ArrayBuffer there is a candidate list (a
// count N, then N bounds component handlers, little-endian words), accepted
// when its byteLength is at least 5 and 1 <= N <= byteLength / 4 - 1; any
// other extra argument is ignored and every component is a candidate.
// Too few arguments, or a candidate list that fails its size rule: null,
// and nothing runs.
#pragma once

#include <v8.h>

#include "addons/scene/module/BindingEngine.h"

namespace tarvo::engine {

// frustumCulling and cullWithCamera: a fresh {objects, distances, hash}
// (objects and distances ArrayBuffers of their own), or null when nothing
// is visible.
void frustumCulling(BindingEngine* engine, const v8::FunctionCallbackInfo<v8::Value>& info);
void orthoCulling(BindingEngine* engine, const v8::FunctionCallbackInfo<v8::Value>& info);
// The V2 forms write the Engine's cullingResult (BindingEngine::
// storeCullingResult) and answer whether that buffer was replaced. Nothing
// visible: false, and the buffer keeps what the last call wrote.
void frustumCullingV2(BindingEngine* engine, const v8::FunctionCallbackInfo<v8::Value>& info);
void orthoCullingV2(BindingEngine* engine, const v8::FunctionCallbackInfo<v8::Value>& info);

}  // namespace tarvo::engine
