/*
 * Gathers the records of separate recorders into one parameter struct and, on a separate path,
 * passes DRM parameters to the application. Recorders sit in a map by type, while the type list
 * given at construction decides which of them collectParams reads. Each read takes a tagged copy
 * of the record, which is then checked before it reaches its member of the result. The map and the
 * handler pointer have no lock here.
 */
#include "media/core/utils/RkFlowRecorderSet.h"

namespace rk_event_center {

RkFlowRecorderMessageHandler::RkFlowRecorderMessageHandler(std::shared_ptr<RkLooper> looper,
                                                           std::weak_ptr<IRkFlowRecordCallback> callback)
    : RkHandler(std::move(looper)), m_callback(std::move(callback)) {}

int32_t RkFlowRecorderMessageHandler::HandleMessage(RkMessageQueue::MessageBlock& block) {
  if (block.msgType != 0) return 0;
  // The weak reference is locked for the length of the call, so the receiver can't be destroyed
  // while it runs; once it is gone the message is ignored with 0.
  std::shared_ptr<IRkFlowRecordCallback> callback = m_callback.lock();
  auto* object = dynamic_cast<RkDrmParamsObject*>(block.pParamsObject);
  if (!callback || !object) return 0;
  return callback->onDrmParamsRecorded(object->params);
}

RkFlowRecorderSet::RkFlowRecorderSet(std::vector<int32_t> recorderTypes) : m_types(std::move(recorderTypes)) {}

void RkFlowRecorderSet::addRecorder(int32_t type, std::shared_ptr<RkFlowRecorderBase> recorder) {
  m_recorders[type] = std::move(recorder);
}

std::shared_ptr<RkFlowRecorderBase> RkFlowRecorderSet::recorder(int32_t type) const {
  auto it = m_recorders.find(type);
  return it == m_recorders.end() ? nullptr : it->second;
}

namespace {

template <class Record>
void takeRecord(const RkFlowRecordHolder& holder, int32_t expectedType, Record& place) {
  const Record* record = std::get_if<Record>(&holder.record);
  // Both the tag and the variant's alternative must match; otherwise the place is overwritten with
  // defaults rather than left with old values.
  place = (holder.type == expectedType && record) ? *record : Record();
}

}  // namespace

void RkFlowRecorderSet::collectParams(RkGeneralPlayFlowParams& out) const {
  for (int32_t type : m_types) {
    std::shared_ptr<RkFlowRecorderBase> rec = recorder(type);
    // A listed type without a recorder leaves its member of `out` as the caller passed it.
    if (!rec) continue;
    RkFlowRecordHolder holder;
    rec->getParams(holder);
    switch (type) {
      case kRecordTypeDrm:
        takeRecord(holder, type, out.drm);
        break;
      case kRecordTypeGeneralTracking:
        takeRecord(holder, type, out.generalTracking);
        break;
      case kRecordTypeBaseMedia:
        takeRecord(holder, type, out.baseMedia);
        break;
      case kRecordTypeConfig:
        takeRecord(holder, type, out.config);
        break;
      default:
        break;
    }
  }
}

void RkFlowRecorderSet::setRecordCallback(const std::shared_ptr<IRkFlowRecordCallback>& callback,
                                          const std::shared_ptr<RkLooper>& looper) {
  // A null looper changes nothing, so a handler set earlier stays.
  if (!looper) return;
  m_handler = std::make_shared<RkFlowRecorderMessageHandler>(looper, callback);
}

}  // namespace rk_event_center
