// Process-wide skin source: the loader every skin file (markup, themes,
// images) is read through, and the skin path prefix that skin paths begin
// with. Set once by the program before its first window; UI thread only.
#pragma once

#include <vector>

#include "ui/toolkit/core/ResLoader.h"
#include "ui/toolkit/core/ResourceBuffer.h"
#include "ui/toolkit/core/UIString.h"

namespace UiLib {

// Stores the loader (not owned; null removes it) and sets the skin path
// prefix to "Plenko".
void SetResLoader(IResLoader* loader);
IResLoader* GetResLoader();
const CUIString& GetSkinPrefix();

// The path after the prefix and one separator ("Plenko\x" or "Plenko/x"
// gives "x"); empty for a path without them or with nothing after them.
CUIString StripSkinPrefix(const char16_t* path);

// Reads a skin file into the shared resource buffer, the folder of the
// current DPI scale first (others too unless noOtherScales). Null without a
// loader, for a path outside the skin, or when no folder has the file.
TResourceBufferUI* LoadSkinResource(const char16_t* path, bool noOtherScales);

// Selecting a zip package as skin source only records the selection: skin
// files are always read through the loader, and nothing reads from the
// package. A zip file by name, or the in-memory package ("membuffer") of
// `size` bytes that the window base copied into the package buffer.
void SetResourceZip(const char16_t* name);
void SetResourceMemZip(unsigned size);
const CUIString& GetResourceZip();
unsigned GetResourceMemZipSize();
// The process-wide in-memory package: the new bytes replace (and free) the
// previous ones.
void SetResourceMemZipBuffer(std::vector<unsigned char> bytes);
const std::vector<unsigned char>& GetResourceMemZipBuffer();

}  // namespace UiLib
