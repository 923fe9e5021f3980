/*
 * Unpacks presenter requests, calls the presenter and packs its answer. OnRequest picks the call
 * by command number and reads the arguments in the order RkPresentProxy appended them. For a
 * picture, UpdateLayerData fetches the frame from shared memory, lends it to the presenter and
 * then drops its own reference. The presenter is used through a plain pointer, so it must outlive
 * the stub's last request.
 */
#include "media/multiprocess/RkPresentStub.h"

#include "media/core/player/IRkWindowsPresenter.h"
#include "media/multiprocess/RkFrameOps.h"
#include "media/multiprocess/RkFrameTransferBuffer.h"
#include "media/multiprocess/RkIpcStreamMessage.h"
#include "media/multiprocess/RkRemoteCatalogue.h"

RkPresentStub::RkPresentStub(IRkWindowsPresenter* presenter) : presenter_(presenter) {}

RkPresentStub::~RkPresentStub() = default;

RkIpcMessage RkPresentStub::OnRequest(const RkIpcMessage& request) {
  // This one object serves both ways: the arguments are read from it and the result is appended to
  // it. Each case therefore finishes its reads before it calls answer.
  RkIpcStreamMessage reply = RkIpcStreamMessage::ReplyTo(request);
  // The range check comes before the cast to the enum below. Without a presenter, even a known
  // command gets the empty reply.
  if (request.command < 0 || request.command >= RK_PRESENTER_CMD_COUNT || !presenter_) return reply;
  IRkWindowsPresenter& p = *presenter_;
  auto answer = [&reply](bool value) { reply.AppendBool(value); };
  switch (static_cast<RkPresenterCommand>(request.command)) {
    case RK_PRESENTER_CMD_SET_MODE: answer(p.SetMode(reply.ReadInt32())); break;
    case RK_PRESENTER_CMD_SET_ADAPTER: p.SetAdapter(static_cast<int32_t>(reply.ReadUInt32())); break;
    case RK_PRESENTER_CMD_SET_FPS: p.SetFPS(reply.ReadUInt32()); break;
    case RK_PRESENTER_CMD_START_RENDER_THREAD: answer(p.StartRenderThread()); break;
    case RK_PRESENTER_CMD_ADD_LAYER: answer(p.AddLayer(reply.ReadInt32())); break;
    case RK_PRESENTER_CMD_REMOVE_LAYER: p.RemoveLayer(reply.ReadInt32()); break;
    case RK_PRESENTER_CMD_SHOW_LAYER: answer(p.ShowLayer(reply.ReadInt32())); break;
    case RK_PRESENTER_CMD_HIDE_LAYER: answer(p.HideLayer(reply.ReadInt32())); break;
    case RK_PRESENTER_CMD_ADD_LAYER_FILTER: {
      // Read in a statement of its own, because C++ does not fix the order in which call arguments
      // are evaluated; two reads in one call could swap layer and filter type.
      const int32_t layer = reply.ReadInt32();
      answer(p.AddLayerFilter(layer, reply.ReadInt32()));
      break;
    }
    case RK_PRESENTER_CMD_REMOVE_LAYER_FILTER: {
      const int32_t layer = reply.ReadInt32();
      p.RemoveLayerFilter(layer, reply.ReadInt32());
      break;
    }
    case RK_PRESENTER_CMD_RESIZE: p.Resize(); break;
    case RK_PRESENTER_CMD_RE_PAINT: answer(p.RePaint()); break;
    case RK_PRESENTER_CMD_SET_LAYER_BLEND: {
      const int32_t layer = reply.ReadInt32();
      answer(p.SetLayerBlend(layer, reply.ReadBool() ? 1 : 0));
      break;
    }
    case RK_PRESENTER_CMD_SET_LAYER_SCALE_MODE: {
      const int32_t layer = reply.ReadInt32();
      answer(p.SetLayerScaleMode(layer, reply.ReadInt32()));
      break;
    }
    case RK_PRESENTER_CMD_SET_LAYER_DISPLAY_RECT: {
      const int32_t layer = reply.ReadInt32();
      const RkArchiveRect r = reply.ReadRect();
      const int32_t fields[4] = {r.left, r.top, r.right, r.bottom};
      // Four zeros stand for the null rectangle of the proxy's caller, so the presenter gets null
      // again.
      answer(p.SetLayerDisplayRect(layer, r == RkArchiveRect{} ? nullptr : fields));
      break;
    }
    case RK_PRESENTER_CMD_SET_LAYER_ROTATION: {
      const int32_t layer = reply.ReadInt32();
      answer(p.SetLayerRotation(layer, static_cast<int32_t>(reply.ReadUInt32())));
      break;
    }
    case RK_PRESENTER_CMD_SET_LAYER_FILTER_PARAM: {
      const int32_t layer = reply.ReadInt32();
      const int32_t filterType = reply.ReadInt32();
      const int32_t param = reply.ReadInt32();
      answer(p.SetLayerFilterParam(layer, filterType, param, reply.ReadInt32()));
      break;
    }
    case RK_PRESENTER_CMD_UPDATE_LAYER_DATA: {
      const int32_t layer = reply.ReadInt32();
      const std::u16string name = reply.ReadWString();
      answer(UpdateLayerData(layer, name, reply.ReadInt64()));
      break;
    }
    case RK_PRESENTER_CMD_COUNT: break;
  }
  return reply;
}

bool RkPresentStub::UpdateLayerData(int32_t layer, const std::u16string& name, int64_t size) {
  // Turned away before the map is touched, so a bad request creates no buffer entry.
  if (size <= 0 || name.empty()) return false;
  RkFrame* frame = nullptr;
  {
    std::lock_guard<std::mutex> lock(layersMutex_);
    auto& buffer = layers_[layer];
    // The name counts only for a layer's first picture; later requests reuse the open buffer. This
    // fits the proxy, which keeps one buffer per layer.
    if (!buffer) buffer = std::make_unique<RkFrameTransferBuffer>(name, RkSharedMemoryBuffer::MODE_READER);
    frame = buffer->ReadPicture(size);
  }
  // The lock is already released here, so the presenter call below does not hold up reads for
  // other layers.
  if (!frame) return false;
  const bool result = presenter_->UpdateLayerData(layer, frame);
  rkmp::rkFrameRelease(frame);  // a layer that keeps the picture took its own reference
  return result;
}
