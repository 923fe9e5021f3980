#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include "media/core/utils/RkFlowRecorders.h"

// Creates flow recorders by type: an integer key (the record type) names a
// recorder type, and its factory makes a new recorder of it. One registry
// per process; the core fills it with its four recorder types when loaded.
class RkFlowRecorderRegistry {
 public:
  using Factory = std::function<std::shared_ptr<rk_event_center::RkFlowRecorderBase>()>;

  // Keeps an existing entry: the first registration of a key wins. True
  // when the factory was added.
  bool registerFactory(int32_t key, Factory factory);
  // A new recorder of that type, or null for an unknown key.
  std::shared_ptr<rk_event_center::RkFlowRecorderBase> create(int32_t key) const;
  bool contains(int32_t key) const;
  size_t size() const;

 private:
  mutable std::mutex m_mutex;
  std::map<int32_t, Factory> m_factories;
};

// The process's registry, created on first use and never destroyed; null
// only when it could not be created.
RkFlowRecorderRegistry* rkFlowRecorderRegistry();

// Registers the four recorders of the core under keys 1, 0, 3 and 2 (what
// the SDK's initialisation repeats; keys present already stay unchanged).
void rkRegisterDefaultFlowRecorders();
