#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "media/core/utils/RkFlowRecorders.h"
#include "media/core/utils/RkHandler.h"

namespace rk_event_center {

// The application's receiver of recorded DRM parameters.
class IRkFlowRecordCallback {
 public:
  virtual ~IRkFlowRecordCallback() = default;
  virtual int32_t onDrmParamsRecorded(const RkDrmParams& params) = 0;
};

// Hands DRM parameters that arrive as messages (type 0 with an
// RkDrmParamsObject) to the application's callback, on the looper's thread.
class RkFlowRecorderMessageHandler : public RkHandler {
 public:
  RkFlowRecorderMessageHandler(std::shared_ptr<RkLooper> looper, std::weak_ptr<IRkFlowRecordCallback> callback);
  int32_t HandleMessage(RkMessageQueue::MessageBlock& block) override;

 private:
  std::weak_ptr<IRkFlowRecordCallback> m_callback;
};

// The recorders of one player, by record type.
class RkFlowRecorderSet {
 public:
  // Types in the order collectParams visits them.
  explicit RkFlowRecorderSet(std::vector<int32_t> recorderTypes);

  void addRecorder(int32_t type, std::shared_ptr<RkFlowRecorderBase> recorder);
  std::shared_ptr<RkFlowRecorderBase> recorder(int32_t type) const;

  // Each listed type with a recorder fills its place; a holder that carries
  // another record type leaves that place at its defaults.
  void collectParams(RkGeneralPlayFlowParams& out) const;
  // A new handler on `looper` (none when it is null) replaces the previous one.
  void setRecordCallback(const std::shared_ptr<IRkFlowRecordCallback>& callback,
                         const std::shared_ptr<RkLooper>& looper);
  std::shared_ptr<RkFlowRecorderMessageHandler> messageHandler() const { return m_handler; }

 private:
  std::vector<int32_t> m_types;
  std::map<int32_t, std::shared_ptr<RkFlowRecorderBase>> m_recorders;
  std::shared_ptr<RkFlowRecorderMessageHandler> m_handler;
};

}  // namespace rk_event_center
