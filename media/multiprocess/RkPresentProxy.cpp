/*
 * Turns presenter calls into request messages and blocks the calling thread on the channel for
 * each reply. A request is started by presenterRequest or layerRequest, gets its arguments
 * appended, and leaves through CallForBool or CallForNothing. The order of the appended values
 * must match the order in which RkPresentStub reads them. Pictures do not travel in the message:
 * UpdateLayerData puts them in shared memory and sends only where to find them.
 */
#include "media/multiprocess/RkPresentProxy.h"

#include <cstdint>

#include "media/multiprocess/IRkIpcChannel.h"
#include "media/multiprocess/RkArchiveException.h"
#include "media/multiprocess/RkFrameTransferBuffer.h"
#include "media/multiprocess/RkIpcStreamMessage.h"
#include "media/multiprocess/RkRemoteCatalogue.h"

namespace {

// Both kinds of request start here, so none is sent without an id.
RkIpcStreamMessage presenterRequest(RkPresenterCommand command) {
  RkIpcStreamMessage request(RK_IPC_CATEGORY_PRESENTER_CALL, command);
  request.id = nextIpcMessageId();
  return request;
}

// The layer always goes first, ahead of the command's own arguments, because the stub reads it
// first.
RkIpcStreamMessage layerRequest(RkPresenterCommand command, int32_t layer) {
  RkIpcStreamMessage request = presenterRequest(command);
  request.AppendUInt32(static_cast<uint32_t>(layer));
  return request;
}

}  // namespace

RkPresentProxy::RkPresentProxy(IRkIpcChannel* channel) : channel_(channel) {}

// Defined here because the header only declares RkFrameTransferBuffer, and destroying the map's
// unique_ptrs needs the complete type.
RkPresentProxy::~RkPresentProxy() = default;

bool RkPresentProxy::CallForBool(RkIpcStreamMessage& request) {
  const RkIpcMessage reply = channel_->SendMessageSync(request);
  // False can therefore mean either that the presenter refused or that the call never got through;
  // callers cannot tell the two apart.
  if (reply.IsErrorMessage()) return false;
  try {
    return RkIpcStreamMessage(reply).ReadBool();
  } catch (const std::exception&) {
    return false;  // a reply of another form: as if none came
  }
}

void RkPresentProxy::CallForNothing(RkIpcStreamMessage& request) { channel_->SendMessageSync(request); }

bool RkPresentProxy::SetMode(int32_t mode) {
  RkIpcStreamMessage request = presenterRequest(RK_PRESENTER_CMD_SET_MODE);
  request.AppendInt32(mode);
  return CallForBool(request);
}

void RkPresentProxy::SetAdapter(int32_t adapter) {
  RkIpcStreamMessage request = presenterRequest(RK_PRESENTER_CMD_SET_ADAPTER);
  // An adapter of -1 goes out as 4294967295, and the stub's cast back to int32_t makes it -1
  // again.
  request.AppendUInt32(static_cast<uint32_t>(adapter));
  CallForNothing(request);
}

void RkPresentProxy::SetFPS(uint32_t fps) {
  RkIpcStreamMessage request = presenterRequest(RK_PRESENTER_CMD_SET_FPS);
  request.AppendUInt32(fps);
  CallForNothing(request);
}

bool RkPresentProxy::StartRenderThread() {
  RkIpcStreamMessage request = presenterRequest(RK_PRESENTER_CMD_START_RENDER_THREAD);
  return CallForBool(request);
}

bool RkPresentProxy::AddLayer(int32_t id) {
  RkIpcStreamMessage request = layerRequest(RK_PRESENTER_CMD_ADD_LAYER, id);
  return CallForBool(request);
}

void RkPresentProxy::RemoveLayer(int32_t id) {
  RkIpcStreamMessage request = layerRequest(RK_PRESENTER_CMD_REMOVE_LAYER, id);
  CallForNothing(request);
}

bool RkPresentProxy::ShowLayer(int32_t id) {
  RkIpcStreamMessage request = layerRequest(RK_PRESENTER_CMD_SHOW_LAYER, id);
  return CallForBool(request);
}

bool RkPresentProxy::HideLayer(int32_t id) {
  RkIpcStreamMessage request = layerRequest(RK_PRESENTER_CMD_HIDE_LAYER, id);
  return CallForBool(request);
}

bool RkPresentProxy::AddLayerFilter(int32_t id, int32_t filterType) {
  RkIpcStreamMessage request = layerRequest(RK_PRESENTER_CMD_ADD_LAYER_FILTER, id);
  request.AppendInt32(filterType);
  return CallForBool(request);
}

void RkPresentProxy::RemoveLayerFilter(int32_t id, int32_t filterType) {
  RkIpcStreamMessage request = layerRequest(RK_PRESENTER_CMD_REMOVE_LAYER_FILTER, id);
  request.AppendInt32(filterType);
  CallForNothing(request);
}

void RkPresentProxy::Resize() {
  RkIpcStreamMessage request = presenterRequest(RK_PRESENTER_CMD_RESIZE);
  CallForNothing(request);
}

bool RkPresentProxy::RePaint() {
  RkIpcStreamMessage request = presenterRequest(RK_PRESENTER_CMD_RE_PAINT);
  return CallForBool(request);
}

bool RkPresentProxy::SetLayerBlend(int32_t id, int32_t value) {
  RkIpcStreamMessage request = layerRequest(RK_PRESENTER_CMD_SET_LAYER_BLEND, id);
  // Only zero or nonzero crosses: a value of 5 reaches the child's presenter as 1.
  request.AppendBool(value != 0);
  return CallForBool(request);
}

bool RkPresentProxy::SetLayerScaleMode(int32_t id, int32_t mode) {
  RkIpcStreamMessage request = layerRequest(RK_PRESENTER_CMD_SET_LAYER_SCALE_MODE, id);
  request.AppendInt32(mode);
  return CallForBool(request);
}

bool RkPresentProxy::SetLayerDisplayRect(int32_t id, const int32_t* rect) {
  RkIpcStreamMessage request = layerRequest(RK_PRESENTER_CMD_SET_LAYER_DISPLAY_RECT, id);
  RkArchiveRect fields;
  // rect must point to four values in the order left, top, right, bottom. The stub turns four
  // zeros back into null, so an all-zero rectangle from a caller also arrives as null.
  if (rect) fields = {rect[0], rect[1], rect[2], rect[3]};
  request.AppendRect(fields);
  return CallForBool(request);
}

bool RkPresentProxy::SetLayerRotation(int32_t id, int32_t degrees) {
  RkIpcStreamMessage request = layerRequest(RK_PRESENTER_CMD_SET_LAYER_ROTATION, id);
  // Sent unsigned and cast back by the stub: -90 travels as 4294967206 and arrives as -90.
  request.AppendUInt32(static_cast<uint32_t>(degrees));
  return CallForBool(request);
}

bool RkPresentProxy::SetLayerFilterParam(int32_t id, int32_t filterType, int32_t param, int32_t value) {
  RkIpcStreamMessage request = layerRequest(RK_PRESENTER_CMD_SET_LAYER_FILTER_PARAM, id);
  request.AppendInt32(filterType);
  request.AppendInt32(param);
  request.AppendInt32(value);
  return CallForBool(request);
}

std::u16string RkPresentProxy::LayerBufferName(uint32_t layer) const {
  return RkFrameTransferBuffer::LayerPictureName(layer, RkFrameTransferBuffer::ProcessScopedOwner(this));
}

bool RkPresentProxy::UpdateLayerData(int32_t id, RkFrame* frame) {
  const auto layer = static_cast<uint32_t>(id);
  // Held until the reply is in, since the child reads the shared memory during the call and a
  // second write would change the picture under it. The one lock serves the whole map, so updates
  // of different layers also wait for each other.
  std::lock_guard<std::mutex> lock(layersMutex_);
  auto& buffer = layers_[layer];
  if (!buffer) {
    buffer = std::make_unique<RkFrameTransferBuffer>(LayerBufferName(layer), RkSharedMemoryBuffer::MODE_WRITER);
  }
  uint32_t size = 0;
  // The buffer stays in the map after a failed write, and the next picture of this layer tries it
  // again.
  if (buffer->WritePicture(frame, size) != 0) return false;
  RkIpcStreamMessage request = layerRequest(RK_PRESENTER_CMD_UPDATE_LAYER_DATA, id);
  request.AppendWString(buffer->Name());
  request.AppendUInt32(size);
  return CallForBool(request);
}
