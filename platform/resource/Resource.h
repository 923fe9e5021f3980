// The resource calls of a module. A module's resources are either carried by
// its file, placed there at build time (cmake/VantelResource.cmake:
// vantel_add_resource, vantel_add_string_table), or added at run time with
// addResource (tests and the demo). Modules are platform/module handles; a
// null handle is the running program, as on Windows.
//
// Types and names are integer ids (MAKEINTRESOURCEW, or the text "#105") or
// texts compared without regard to the case of ASCII letters. A resource's
// bytes stay where the module holds them: LockResource answers an address
// that is valid while the module is loaded, and never copies.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/module/Module.h"

namespace platform::resource {

using HMODULE = module::ModuleHandle;
struct ResourceRecord;
using HRSRC = const ResourceRecord*;
using HGLOBAL = const ResourceRecord*;

inline const char16_t* MAKEINTRESOURCEW(uint16_t id) { return reinterpret_cast<const char16_t*>(uintptr_t{id}); }
inline bool IS_INTRESOURCE(const char16_t* p) { return (reinterpret_cast<uintptr_t>(p) >> 16) == 0; }

inline constexpr uint16_t kStringTableType = 6;  // RT_STRING
inline constexpr uint16_t kRawDataType = 10;     // RT_RCDATA
inline constexpr uint16_t LANG_NEUTRAL = 0;

// The resource of this type and name; a resource in the neutral language is
// preferred, else the first of any language. Null when there is none.
HRSRC FindResourceW(HMODULE module, const char16_t* name, const char16_t* type);
// The resource in exactly this language, else in the neutral language.
HRSRC FindResourceExW(HMODULE module, const char16_t* type, const char16_t* name, uint16_t language);
// The handle of the resource's bytes; null unless the resource belongs to the module.
HGLOBAL LoadResource(HMODULE module, HRSRC resource);
// Its size in bytes; 0 unless the resource belongs to the module.
uint32_t SizeofResource(HMODULE module, HRSRC resource);
// The address of the bytes (read-only), null for a null handle.
const void* LockResource(HGLOBAL loaded);

// The string `id` of the module's string tables (the block (id / 16) + 1 of
// type RT_STRING, found as FindResourceW finds it), copied into `buffer` and
// cut to bufferMax - 1 units; answers the units copied, 0 when the string is
// missing or empty, or when bufferMax < 1.
int LoadStringW(HMODULE module, uint32_t id, char16_t* buffer, int bufferMax);
// The same from the string table of one language (else the neutral one), as
// FindResourceExW finds its block: how a program reads the strings of the
// language it chose rather than the first it carries.
int LoadStringExW(HMODULE module, uint32_t id, uint16_t language, char16_t* buffer, int bufferMax);

// Adds a resource to a module at run time, over a copy of `bytes`, ahead of
// what the module's file carries. False when the type or name is null or
// empty, or the module is a file module that cannot be inspected.
bool addResource(HMODULE module, const char16_t* type, const char16_t* name, uint16_t language, std::string_view bytes);

}  // namespace platform::resource
