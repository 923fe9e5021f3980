/*
 * Keeps one process-wide record of the converter library behind a mutex that each public function
 * takes. A load opens the library if there is no handle, then looks up the two common entries, and
 * only both together set the ready flag. The getters return plain addresses once the lock is
 * dropped, so a caller relies on a counted use, taken separately from loading, to keep them valid.
 */
#include "addons/docviewer/node_binding/ConverterLibrary.h"

#include <mutex>

#include "addons/docviewer/node_binding/HostBridge.h"
#include "addons/docviewer/utils/TextUtils.h"
#include "platform/module/Module.h"

namespace pagrins {

namespace {

struct Converter {
  std::mutex lock;
  platform::module::ModuleHandle handle = nullptr;
  GetOfficeFileTypeFn getOfficeFileType = nullptr;
  XlsPwdVerifyFn xlsPwdVerify = nullptr;
  bool ready = false;
  int uses = 0;
};

Converter& converter() {
  static Converter* c = new Converter;  // lives as long as threads may call
  return *c;
}

}  // namespace

bool LoadConverterLibrary(const std::string& folder) {
  Converter& c = converter();
  std::lock_guard<std::mutex> lock(c.lock);
  // While the library stays loaded and ready, a later call succeeds whatever folder it names, even
  // an empty one.
  if (c.ready && c.handle) return true;
  if (folder.empty()) return false;
  // A handle whose binding failed is kept, so the next call only repeats the lookups.
  if (!c.handle) {
    WriteHostLog("LoadLibrary in");
    // The folder goes through the wide conversion as the library's path
    // always has; one that a NUL or a cut sequence would turn into another
    // path is refused.
    if (IsWholeText(folder)) c.handle = platform::module::LoadLibraryFrom("pagrin.dll", ToUtf8(ToWide(folder)));
    WriteHostLog("LoadLibrary out");
    if (!c.handle) return false;
  }
  WriteHostLog("GetProcAddress in");
  c.getOfficeFileType =
      reinterpret_cast<GetOfficeFileTypeFn>(platform::module::GetProcAddress(c.handle, "getOfficeFileType"));
  c.xlsPwdVerify = reinterpret_cast<XlsPwdVerifyFn>(platform::module::GetProcAddress(c.handle, "XlsPwdVerify"));
  WriteHostLog("GetProcAddress out");
  if (c.getOfficeFileType && c.xlsPwdVerify) {
    c.ready = true;
    return true;
  }
  return false;
}

void* GetConverterLibrary() {
  Converter& c = converter();
  std::lock_guard<std::mutex> lock(c.lock);
  return c.handle;
}

void* ConverterEntry(const char* name) {
  Converter& c = converter();
  std::lock_guard<std::mutex> lock(c.lock);
  return c.handle ? platform::module::GetProcAddress(c.handle, name) : nullptr;
}

GetOfficeFileTypeFn ConverterGetOfficeFileType() {
  Converter& c = converter();
  std::lock_guard<std::mutex> lock(c.lock);
  // The ready flag outlives a free, when the stored address points into an unloaded library, so
  // the handle is tested too.
  return c.ready && c.handle ? c.getOfficeFileType : nullptr;
}

XlsPwdVerifyFn ConverterXlsPwdVerify() {
  Converter& c = converter();
  std::lock_guard<std::mutex> lock(c.lock);
  return c.ready && c.handle ? c.xlsPwdVerify : nullptr;
}

void AddConverterUse() {
  Converter& c = converter();
  std::lock_guard<std::mutex> lock(c.lock);
  ++c.uses;
}

void ReleaseConverterUse() {
  Converter& c = converter();
  std::lock_guard<std::mutex> lock(c.lock);
  // From 2 uses a release leaves 1 and keeps the library, from 1 it frees it, and at 0 it does
  // nothing.
  if (c.uses > 0 && --c.uses == 0 && c.handle) {
    platform::module::FreeLibrary(c.handle);
    c.handle = nullptr;  // the ready flag stays: the next load binds again
  }
}

}  // namespace pagrins
