// What the player thread drives: one handler per message group, chosen by
// message id. A handler's return value answers a synchronous block.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "media/core/utils/RkMessageQueue.h"

struct RkPlayerStageCallbacks;
namespace rk_utils {
class RkCoreContext;
}

class IRkPlayerWorker {
 public:
  virtual ~IRkPlayerWorker() = default;
  virtual void setStageCallbacks(const RkPlayerStageCallbacks& callbacks) = 0;
  virtual int32_t handleStateMessage(RkMessageQueue::MessageBlock& block) = 0;
  virtual int32_t handleOthersMessage(RkMessageQueue::MessageBlock& block) = 0;
  virtual int32_t handleDemuxerMessage(RkMessageQueue::MessageBlock& block) = 0;
  virtual int32_t handleDecoderMessage(RkMessageQueue::MessageBlock& block) = 0;
  virtual int32_t handleRenderMessage(RkMessageQueue::MessageBlock& block) = 0;
  virtual int32_t handleMiscMessage(RkMessageQueue::MessageBlock& block) = 0;
  // The host destroyed the player from inside one of its callbacks: forget
  // every client callback so that nothing reaches the host any more. Called
  // on the player thread.
  virtual void detachClient() = 0;
};

// Makes a player's worker on its player thread; null when it cannot.
using RkPlayerWorkerFactory =
    std::function<std::unique_ptr<IRkPlayerWorker>(const rk_utils::RkCoreContext& context, RkMessageQueue* queue)>;
