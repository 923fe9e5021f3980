#include "addons/scene/module/BindingEngineMatrixFlowCommandBuffer.h"

#include "addons/scene/binding/Receiver.h"

namespace tarvo::engine {

namespace {

// execute(): runs the stream from its first command; the result code as an
// integer (a refused creation's handler names no buffer: code 1).
void execute(BindingEngineMatrixFlowCommandBuffer* self, const v8::FunctionCallbackInfo<v8::Value>& info) {
  if (self == nullptr) return info.GetReturnValue().SetNull();
  info.GetReturnValue().Set(static_cast<int32_t>(self->context().executeMatrixFlow(self->handler())));
}

}  // namespace

BindingEngineMatrixFlowCommandBuffer::BindingEngineMatrixFlowCommandBuffer(EngineContext& context, uint32_t size)
    : BindingEngineBase(context) {
  setCreated(context.createMatrixFlowCommandBuffer(size));
}

BindingEngineMatrixFlowCommandBuffer::~BindingEngineMatrixFlowCommandBuffer() {
  if (handler() != kNoHandler) context().destroyMatrixFlowCommandBuffer(handler());
}

void BindingEngineMatrixFlowCommandBuffer::installClass() {
  ky::ClassBuilder<BindingEngineMatrixFlowCommandBuffer>()
      .method("execute", &ky::boundMethod<BindingEngineMatrixFlowCommandBuffer, &execute>)
      .inherit<BindingEngineBase>()
      .install("EngineMatrixFlowCommandBuffer");
}

}  // namespace tarvo::engine
