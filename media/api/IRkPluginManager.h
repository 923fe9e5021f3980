// The per-player list of plug-ins (IRkPlugin) that receive the player's
// usage events. The player owns it; it is not reference counted and adds no
// lock (the player calls it from its task threads, one call at a time). Slot
// order is fixed, the destructor last.
#pragma once

#include <cstdint>

class IRkMap;
class IRkPlugin;

class IRkPluginManager {
 public:
  // OnEvent(eventId, info) on every plug-in in the order they were added
  // (one removed by an earlier plug-in's callback is skipped); adds no
  // reference to `info` (may be null).
  virtual void DispatchEvent(int32_t eventId, IRkMap* info) = 0;
  // A plug-in already listed is left alone; otherwise it is told OnAttach,
  // then appended. Null is ignored.
  virtual void AddPlugin(IRkPlugin* plugin) = 0;
  // On a non-empty list the plug-in is told OnDetach, listed or not, and its
  // entry, if any, is removed. Null is ignored.
  virtual void RemovePlugin(IRkPlugin* plugin) = 0;
  // OnDetach on every plug-in in order, then the list is emptied.
  virtual void RemoveAllPlugins() = 0;
  // Calls no plug-in.
  virtual ~IRkPluginManager() = default;
};
