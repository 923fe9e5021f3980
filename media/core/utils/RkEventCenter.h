#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

namespace rk_event_center {

class RkFlowRecorderBase;

// Base of the objects an event can carry.
class IRkEventParamObject {
 public:
  virtual ~IRkEventParamObject() = default;
};

// Kinds of an event's value, as the recorders' value tables name them.
enum RkEventValueKind : int32_t {
  kEventValueInt64 = 0,
  kEventValueInt32 = 1,
  kEventValueFloat = 2,
  kEventValueString = 3,
  kEventValueNone = -1,
};

// A tagged value (nothing, int32, float, int64 or string) plus a shared object.
class RkEventValue {
 public:
  RkEventValue() = default;
  explicit RkEventValue(int32_t v) : m_value(v) {}
  explicit RkEventValue(float v) : m_value(v) {}
  explicit RkEventValue(int64_t v) : m_value(v) {}
  explicit RkEventValue(std::string v) : m_value(std::move(v)) {}
  explicit RkEventValue(std::shared_ptr<IRkEventParamObject> object) : pObject(std::move(object)) {}

  RkEventValueKind kind() const;
  const int32_t* asInt32() const { return std::get_if<int32_t>(&m_value); }
  const float* asFloat() const { return std::get_if<float>(&m_value); }
  const int64_t* asInt64() const { return std::get_if<int64_t>(&m_value); }
  const std::string* asString() const { return std::get_if<std::string>(&m_value); }

  std::shared_ptr<IRkEventParamObject> pObject;

 private:
  std::variant<std::monostate, int32_t, float, int64_t, std::string> m_value;
};

struct RkEvent {
  int32_t eventType = -1;
  int64_t publishTimeUs = 0;  // wall clock, set by publish
  int64_t recordTimeUs = 0;   // set to 0 by publish
  RkEventValue value;
};

// Hands each published event, on the publishing thread, to its subscribers.
class RkEventCenter {
 public:
  void subscribe(const std::shared_ptr<RkFlowRecorderBase>& recorder);
  void unsubscribe(const std::shared_ptr<RkFlowRecorderBase>& recorder);
  // Stamps the event and calls every subscriber's RecordEvent without the
  // center's lock: a subscriber removed meanwhile still gets this event, one
  // added meanwhile does not.
  void publish(const std::shared_ptr<RkEvent>& event);

 private:
  std::mutex m_mutex;
  std::vector<std::shared_ptr<RkFlowRecorderBase>> m_subscribers;
};

// Does nothing without a center (the player builds its contexts without one).
void postEvent(const std::shared_ptr<RkEventCenter>& center, const RkEventValue& value, int32_t eventType);

}  // namespace rk_event_center

namespace rk_utils {

// Copied into every stage of the core: who the stage works for and where its
// events go.
class RkCoreContext {
 public:
  RkCoreContext() = default;
  RkCoreContext(int32_t id, std::shared_ptr<rk_event_center::RkEventCenter> center)
      : playerId(id), eventCenter(std::move(center)) {}
  virtual ~RkCoreContext() = default;
  RkCoreContext(const RkCoreContext&) = default;
  RkCoreContext& operator=(const RkCoreContext&) = default;

  int32_t playerId = -1;
  std::shared_ptr<rk_event_center::RkEventCenter> eventCenter;
};

}  // namespace rk_utils
