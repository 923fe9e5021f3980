/*
 * Scans the folder of window records once and keeps the lowest id that matches. Cheap tests come
 * first: the id from the file name, then the record's contents, and last whether the window still
 * stands.
 */
#include "platform/window/FindWindow.h"

#include <dirent.h>

#include <memory>
#include <string>

#include "platform/runtime/RuntimeDir.h"
#include "platform/window/WindowInfoFile.h"

namespace platform::window {

WindowId FindWindow(std::string_view className, std::optional<std::string_view> title) {
  std::string dir;
  try {
    dir = runtime::kindDir("windows");
  } catch (const runtime::RuntimeError&) {
    return 0;
  }
  // Closes the folder on every way out; a null pointer is not passed to closedir.
  std::unique_ptr<DIR, int (*)(DIR*)> folder(::opendir(dir.c_str()), ::closedir);
  if (!folder) return 0;
  WindowId found = 0;
  while (const dirent* entry = ::readdir(folder.get())) {
    const WindowId id = windowIdOfInfoName(entry->d_name);
    // Folder entries come in no fixed order, so an id is compared with the best so far, which also
    // saves reading its record.
    if (id == 0 || (found != 0 && id >= found)) continue;
    WindowInfo info;
    if (!readWindowInfo(dir + "/" + entry->d_name, &info)) continue;
    if (info.className != className || (title && info.title != *title)) continue;
    if (windowRecordStands(dir, id, info)) found = id;
  }
  return found;
}

}  // namespace platform::window
