/*
 * Delivers events to recorders on the thread that publishes them. postEvent wraps a value in a new
 * event and passes it to publish, which stamps it and calls the recorders from a copy of the
 * subscriber list. The mutex guards that list alone.
 */
#include "media/core/utils/RkEventCenter.h"

#include <algorithm>

#include "media/core/utils/RkFlowRecorders.h"
#include "media/core/utils/RkTimeUtils.h"

namespace rk_event_center {

RkEventValueKind RkEventValue::kind() const {
  // The index follows the order of the variant's types, not the enum's numbers: int64 is index 3
  // but kind 0.
  switch (m_value.index()) {
    case 1:
      return kEventValueInt32;
    case 2:
      return kEventValueFloat;
    case 3:
      return kEventValueInt64;
    case 4:
      return kEventValueString;
    default:
      return kEventValueNone;
  }
}

void RkEventCenter::subscribe(const std::shared_ptr<RkFlowRecorderBase>& recorder) {
  if (!recorder) return;
  std::lock_guard<std::mutex> lock(m_mutex);
  // A recorder subscribed twice is kept once, so it gets each event once and one unsubscribe
  // removes it.
  if (std::find(m_subscribers.begin(), m_subscribers.end(), recorder) == m_subscribers.end()) {
    m_subscribers.push_back(recorder);
  }
}

void RkEventCenter::unsubscribe(const std::shared_ptr<RkFlowRecorderBase>& recorder) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_subscribers.erase(std::remove(m_subscribers.begin(), m_subscribers.end(), recorder), m_subscribers.end());
}

void RkEventCenter::publish(const std::shared_ptr<RkEvent>& event) {
  if (!event) return;
  event->publishTimeUs = rkGetWallClockUs();
  event->recordTimeUs = 0;
  std::vector<std::shared_ptr<RkFlowRecorderBase>> subscribers;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    subscribers = m_subscribers;
  }
  // Without the lock: recorders may take their time, and may subscribe or
  // unsubscribe others.
  for (const auto& subscriber : subscribers) subscriber->RecordEvent(event);
}

void postEvent(const std::shared_ptr<RkEventCenter>& center, const RkEventValue& value, int32_t eventType) {
  if (!center) return;
  auto event = std::make_shared<RkEvent>();
  event->eventType = eventType;
  event->value = value;
  center->publish(event);
}

}  // namespace rk_event_center
