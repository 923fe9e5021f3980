// The player's plug-in list: plug-in pointers in the order they were added,
// each once. The manager neither owns nor deletes them.
#pragma once

#include <vector>

#include "media/api/IRkPluginManager.h"

class RkPluginManager final : public IRkPluginManager {
 public:
  RkPluginManager() = default;
  RkPluginManager(const RkPluginManager&) = delete;
  RkPluginManager& operator=(const RkPluginManager&) = delete;

  void DispatchEvent(int32_t eventId, IRkMap* info) override;
  void AddPlugin(IRkPlugin* plugin) override;
  void RemovePlugin(IRkPlugin* plugin) override;
  void RemoveAllPlugins() override;
  ~RkPluginManager() override = default;

 private:
  std::vector<IRkPlugin*> m_plugins;
};
