/*
 * Resolves user32 functions by name at run time, remembering each answer in a map, and holds a
 * shared pen handle.
 */
#include "ui/toolkit/manager/ManagerGlobals.h"

#include <map>
#include <string>

#include "platform/module/Module.h"
#include "platform/window/User32Module.h"

namespace UiLib::ManagerGlobals {

HPEN updateRectPen = nullptr;

void* user32ExportNow(const char* name) {
  platform::module::ModuleHandle user32 = platform::module::LoadLibrary("user32.dll");
  if (!user32) return nullptr;
  void* function = platform::module::GetProcAddress(user32, name);
  platform::module::FreeLibrary(user32);  // built in: it stays loaded
  return function;
}

void* user32Export(const char* name) {
  static std::map<std::string, void*> resolved;  // the UI thread's, as all toolkit state
  auto it = resolved.find(name);
  // A null result is stored too, so an absent export is searched for once and stays null; callers
  // must test for it.
  if (it == resolved.end()) it = resolved.emplace(name, user32ExportNow(name)).first;
  return it->second;
}

}  // namespace UiLib::ManagerGlobals
