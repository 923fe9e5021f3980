#include "media/api/RkPluginManager.h"

#include <algorithm>

#include "media/api/IRkPlugin.h"
#include "media/api/RkSdkLog.h"

namespace {

constexpr const char16_t* kPluginManagerTag = u"RkPluginManager";

}  // namespace

// A plug-in may add or remove plug-ins from inside its own callback, so no
// walk below holds an iterator into the list across a call.

void RkPluginManager::DispatchEvent(int32_t eventId, IRkMap* info) {
  // The event goes to the plug-ins listed when it starts that are still
  // listed at their turn: one removed meanwhile may already be gone.
  const std::vector<IRkPlugin*> listed = m_plugins;
  for (IRkPlugin* plugin : listed) {
    if (plugin && std::find(m_plugins.begin(), m_plugins.end(), plugin) != m_plugins.end()) {
      plugin->OnEvent(eventId, info);
    }
  }
}

void RkPluginManager::AddPlugin(IRkPlugin* plugin) {
  if (!plugin) {
    RK_SDK_LOG(WARNING, kPluginManagerTag, u"RkPluginManager::AddPlugin", u"no plug-in given, nothing added");
    return;
  }
  if (std::find(m_plugins.begin(), m_plugins.end(), plugin) != m_plugins.end()) return;
  plugin->OnAttach();
  m_plugins.push_back(plugin);
}

void RkPluginManager::RemovePlugin(IRkPlugin* plugin) {
  if (!plugin) {
    RK_SDK_LOG(WARNING, kPluginManagerTag, u"RkPluginManager::RemovePlugin", u"no plug-in given, nothing removed");
    return;
  }
  if (m_plugins.empty()) return;
  plugin->OnDetach();
  const auto found = std::find(m_plugins.begin(), m_plugins.end(), plugin);
  if (found != m_plugins.end()) m_plugins.erase(found);
}

void RkPluginManager::RemoveAllPlugins() {
  // By index: one added from a detach callback is detached too before the
  // list empties.
  for (size_t index = 0; index < m_plugins.size(); ++index) {
    if (IRkPlugin* plugin = m_plugins[index]) plugin->OnDetach();
  }
  m_plugins.clear();
}
