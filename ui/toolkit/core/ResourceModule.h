// The process-wide resource module (string tables, tool tips, window
// icons) and the language its string tables are read in first. Set by the
// program before its first window; UI thread only.
#pragma once

#include <cstdint>

#include "platform/resource/Resource.h"
#include "ui/toolkit/core/UIString.h"

namespace UiLib {

// Null: the program itself.
void SetResourceInstance(platform::resource::HMODULE instance);
platform::resource::HMODULE GetResourceInstance();
void SetLanguage(uint16_t language);
uint16_t GetLanguage();
// The resource module's file name up to and including its last slash; empty
// without a resource module.
CUIString GetInstancePath();
// String `id` of the resource module's string tables: in the process's
// language first, then in any. False (and `out` untouched) when missing.
bool LoadStringResource(uint32_t id, CUIString& out);

}  // namespace UiLib
