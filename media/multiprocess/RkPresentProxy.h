// The presenter of a remote player, in the host: every presenter call becomes
// one synchronous presenter request on the player's channel, answered by the
// child's RkPresentStub. Bool calls give false when no reply came; the others
// wait for the reply in the same way and ignore it. Layer pictures cross in a
// transfer buffer per layer, made on first use and kept until the proxy goes
// (also after RemoveLayer).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "media/core/player/IRkWindowsPresenter.h"
#include "media/multiprocess/RkRefPtr.h"

class IRkIpcChannel;
class RkFrameTransferBuffer;
class RkIpcStreamMessage;

class RkPresentProxy final : public IRkWindowsPresenter {
 public:
  // Takes a reference on the channel of its own.
  explicit RkPresentProxy(IRkIpcChannel* channel);
  ~RkPresentProxy() override;

  bool SetMode(int32_t mode) override;
  void SetAdapter(int32_t adapter) override;
  void SetFPS(uint32_t fps) override;
  bool StartRenderThread() override;
  bool AddLayer(int32_t id) override;
  void RemoveLayer(int32_t id) override;
  bool ShowLayer(int32_t id) override;
  bool HideLayer(int32_t id) override;
  bool AddLayerFilter(int32_t id, int32_t filterType) override;
  void RemoveLayerFilter(int32_t id, int32_t filterType) override;
  void Resize() override;
  bool RePaint() override;
  bool SetLayerBlend(int32_t id, int32_t value) override;
  bool SetLayerScaleMode(int32_t id, int32_t mode) override;
  // A null rectangle travels as four zeros.
  bool SetLayerDisplayRect(int32_t id, const int32_t* rect) override;
  bool SetLayerRotation(int32_t id, int32_t degrees) override;
  bool SetLayerFilterParam(int32_t id, int32_t filterType, int32_t param, int32_t value) override;
  // Packs and writes the picture into the layer's buffer, then sends its
  // name and size. False without sending anything when the picture cannot
  // be packed or written. The frame stays the caller's.
  bool UpdateLayerData(int32_t id, RkFrame* frame) override;

  // The shared-memory name a layer's pictures cross in.
  std::u16string LayerBufferName(uint32_t layer) const;

 private:
  bool CallForBool(RkIpcStreamMessage& request);
  void CallForNothing(RkIpcStreamMessage& request);

  RkRefPtr<IRkIpcChannel> channel_;
  // One picture of a layer is in flight at a time: the lock spans the write
  // and the reply.
  std::mutex layersMutex_;
  std::map<uint32_t, std::unique_ptr<RkFrameTransferBuffer>> layers_;
};
