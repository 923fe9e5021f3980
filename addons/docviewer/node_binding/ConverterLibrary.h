// The converter library "pagrin.dll" (libpagrin.so), one per process, shared
// by every JS thread: loaded from the extract folder, its two common entries
// bound. Loading and binding run under one lock. Objects that use it hold a
// use (AddUse/ReleaseUse); the library is freed when the last use goes, never
// under another object's feet.
#pragma once

#include <string>

namespace pagrins {

using GetOfficeFileTypeFn = int (*)(const char* path, const char* password, const char* cacheFolder);
using XlsPwdVerifyFn = int (*)(const char* path, const char* password, const char* cacheFolder);

// True when the library is loaded and both common entries are bound.
bool LoadConverterLibrary(const std::string& folder);
// The library's handle (platform/module), null when not loaded.
void* GetConverterLibrary();
// An entry of the loaded library, null when none.
void* ConverterEntry(const char* name);

// The two common entries when ready, else null.
GetOfficeFileTypeFn ConverterGetOfficeFileType();
XlsPwdVerifyFn ConverterXlsPwdVerify();

// Users of the loaded library: the last ReleaseUse frees it.
void AddConverterUse();
void ReleaseConverterUse();

}  // namespace pagrins
