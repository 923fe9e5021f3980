// Modules by their Windows names. "X.dll" (any case) is the shared library
// libX.so in the folder of the module that does the loading (or a given
// folder), never a folder of the default search path, so a planted library
// elsewhere is never picked up. Facilities that live in-process (the graphics
// stand-ins) register themselves as built-in modules under their names.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform::module {

struct ModuleRecord;
using ModuleHandle = ModuleRecord*;

// Loads (or adds a reference to) a module; null when it cannot be found or
// loaded. Built-in modules come first unless a test aimed the name at a folder.
ModuleHandle LoadLibrary(std::string_view name);
// The same, looking for the library file in `folder` only.
ModuleHandle LoadLibraryFrom(std::string_view name, const std::string& folder);
// Why the calling thread's last load failed ("" after a good load): the
// loader's own text, or that no file of that name lies in the folder. It
// stands where Windows keeps the thread's last error number.
std::string lastLoadError();
// The address of an export, or null.
void* GetProcAddress(ModuleHandle module, std::string_view symbol);
// The running program's own module, what GetModuleHandleW(NULL) answers: its
// exports are the program's dynamic symbols. It is never unloaded;
// FreeLibrary leaves it alone.
ModuleHandle programModule();
// The dynamic loader's handle of the program or of a module loaded from a
// file (what dlopen gave); null for a built-in module. For stand-ins that
// read what a module file carries (its resources).
void* nativeHandle(ModuleHandle module);
// Drops one reference; the last one unloads a library file.
void FreeLibrary(ModuleHandle module);

// The file name a module name stands for: "X.dll" -> "libX.so".
std::string libraryFileName(std::string_view name);

using ExportList = std::vector<std::pair<std::string, void*>>;
// Registers an in-process module (replacing an earlier one of that name).
void registerBuiltinModule(std::string_view name, ExportList exports);

// Test controls: make a module or one export unfindable, or load a name from
// a folder instead of its built-in form. `resetOverridesForTesting` undoes
// them all. Nothing but tests calls them.
void hideModuleForTesting(std::string_view name);
void hideExportForTesting(std::string_view module, std::string_view symbol);
void redirectModuleForTesting(std::string_view name, const std::string& folder);
void resetOverridesForTesting();

}  // namespace platform::module
