/*
 * Maps integer record types to factories that build flow recorders, in one process-wide registry
 * guarded by a mutex. A static initializer at the end registers four defaults at load; create()
 * later looks up a key and runs its factory.
 */
#include "media/core/utils/RkFlowRecorderRegistry.h"

#include <new>

using rk_event_center::RkFlowRecorderBase;

bool RkFlowRecorderRegistry::registerFactory(int32_t key, Factory factory) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // The first registration of a key wins; a repeat returns false and leaves the stored factory in
  // place.
  return m_factories.emplace(key, std::move(factory)).second;
}

std::shared_ptr<RkFlowRecorderBase> RkFlowRecorderRegistry::create(int32_t key) const {
  Factory factory;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_factories.find(key);
    // An empty factory still counts in contains() and size(), but gives null here.
    if (it == m_factories.end() || !it->second) return nullptr;
    // Copied so it can run unlocked: a factory calling back into the registry would otherwise
    // deadlock.
    factory = it->second;
  }
  return factory();
}

bool RkFlowRecorderRegistry::contains(int32_t key) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_factories.count(key) != 0;
}

size_t RkFlowRecorderRegistry::size() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_factories.size();
}

// Built on first call, so static initializers can use it in any order. Null if that allocation
// failed.
RkFlowRecorderRegistry* rkFlowRecorderRegistry() {
  // Never destroyed: recorders may be created until the process ends.
  static RkFlowRecorderRegistry* registry = new (std::nothrow) RkFlowRecorderRegistry();
  return registry;
}

namespace {

template <class Recorder>
std::shared_ptr<RkFlowRecorderBase> makeRecorder() {
  return std::make_shared<Recorder>();
}

void registerDefault(int32_t key, RkFlowRecorderRegistry::Factory factory) {
  if (RkFlowRecorderRegistry* registry = rkFlowRecorderRegistry()) registry->registerFactory(key, std::move(factory));
}

}  // namespace

void rkRegisterDefaultFlowRecorders() {
  using namespace rk_event_center;
  registerDefault(kRecordTypeGeneralTracking, &makeRecorder<RkGeneralTrackingParamsRecorder>);
  registerDefault(kRecordTypeDrm, &makeRecorder<RkDrmParamsRecorder>);
  registerDefault(kRecordTypeConfig, &makeRecorder<RkConfigParamsRecorder>);
  registerDefault(kRecordTypeBaseMedia, &makeRecorder<RkBaseMediaParamsRecorder>);
}

namespace {

// Filled while the library loads; the map's order does not depend on the
// order of registration.
[[maybe_unused]] const bool kDefaultsRegistered = (rkRegisterDefaultFlowRecorders(), true);

}  // namespace
