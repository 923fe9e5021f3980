/*
 * Maps module names to records that hold either a dlopen handle or a list of in-process exports,
 * and counts the references to each. Both load calls end in load(), which settles the folder, then
 * reuses a record with the same key or makes one from a registered list or a file. GetProcAddress
 * searches whichever source the record has. One process-wide State sits behind one mutex, while
 * the error text is kept per thread. A handle is a plain pointer to its record, so it is valid
 * only until FreeLibrary drops the last reference.
 */
#include "platform/module/Module.h"

#include <dirent.h>
#include <dlfcn.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <memory>
#include <mutex>
#include <set>

namespace platform::module {

struct ModuleRecord {
  // Lower-case name as the caller gave it, suffix included, so `probe` and `probe.dll` are
  // separate modules even though both stand for libprobe.so. The program's record leaves it empty.
  std::string key;
  void* library = nullptr;                 // dlopen handle, or null for a built-in module
  const ExportList* builtinExports = nullptr;
  int references = 0;
};

namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

bool endsWithNoCase(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && lower(s.substr(s.size() - suffix.size())) == suffix;
}

struct State {
  std::mutex mutex;
  std::map<std::string, std::unique_ptr<ExportList>> builtins;     // by lower-case name
  std::map<std::string, std::unique_ptr<ModuleRecord>> loaded;     // by lower-case name + folder
  std::set<std::string> hiddenModules;
  std::set<std::pair<std::string, std::string>> hiddenExports;     // (module, symbol)
  std::map<std::string, std::string> redirects;
  std::unique_ptr<ModuleRecord> program;
};

// Built on first use, so a module may register itself during the static initialisation of another
// source file.
State& state() {
  static State s;
  return s;
}

// The folder of the binary this code was linked into (the core library, or a
// program that links the stand-in itself).
std::string loadingModuleFolder() {
  Dl_info info{};
  if (::dladdr(reinterpret_cast<void*>(&loadingModuleFolder), &info) == 0 || !info.dli_fname) return ".";
  std::string path = info.dli_fname;
  char resolved[4096];
  if (::realpath(path.c_str(), resolved)) path = resolved;
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

// The entry of `folder` whose name equals `file` without regard to case.
std::string findFileNoCase(const std::string& folder, const std::string& file) {
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return {};
  std::string found;
  const std::string wanted = lower(file);
  while (dirent* entry = ::readdir(dir)) {
    // An exact match ends the scan, while the first match by case alone is only kept in reserve,
    // so libFoo.so wins over libfoo.so when both exist and libFoo.so is asked for.
    if (entry->d_name == file) {
      found = entry->d_name;
      break;
    }
    if (found.empty() && lower(entry->d_name) == wanted) found = entry->d_name;
  }
  ::closedir(dir);
  return found.empty() ? std::string() : folder + "/" + found;
}

thread_local std::string t_lastLoadError;

ModuleHandle load(std::string_view name, const std::string* folderArg) {
  t_lastLoadError.clear();
  if (name.empty()) return nullptr;
  const std::string key = lower(name);
  State& s = state();
  std::lock_guard lock(s.mutex);
  // Checked before the loaded records, so hiding a name also stops new references to a module that
  // is already loaded.
  if (s.hiddenModules.count(key)) return nullptr;
  const auto redirect = s.redirects.find(key);
  std::string folder;
  if (folderArg) folder = *folderArg;
  else if (redirect != s.redirects.end()) folder = redirect->second;
  const bool builtinAllowed = !folderArg && redirect == s.redirects.end();
  // The folder is part of the key so that one name loaded from two places gives two records. A
  // plain load of Probe.dll uses `probe.dll` and a newline, while a redirect to /tmp/a appends
  // /tmp/a to that.
  const std::string recordKey = key + '\n' + (builtinAllowed ? std::string() : folder);
  if (auto it = s.loaded.find(recordKey); it != s.loaded.end()) {
    ++it->second->references;
    return it->second.get();
  }
  auto record = std::make_unique<ModuleRecord>();
  record->key = key;
  if (builtinAllowed) {
    if (auto b = s.builtins.find(key); b != s.builtins.end()) record->builtinExports = b->second.get();
  }
  if (!record->builtinExports) {
    if (folder.empty()) folder = loadingModuleFolder();
    const std::string path = findFileNoCase(folder, libraryFileName(name));
    if (path.empty()) {
      t_lastLoadError = "no " + libraryFileName(name) + " in " + folder;
      return nullptr;
    }
    // The path has a slash in it, so dlopen opens that file and searches nowhere. RTLD_NOW makes
    // unresolved functions fail here instead of at a later call, and RTLD_LOCAL keeps the
    // library's symbols out of the lookup of libraries loaded later.
    record->library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!record->library) {
      const char* text = ::dlerror();
      t_lastLoadError = text ? text : "dlopen failed";
      return nullptr;
    }
  }
  record->references = 1;
  ModuleHandle handle = record.get();
  // Moving the unique_ptr leaves the record where it is, so `handle` stays valid. Failed loads
  // return before this and leave no record, so a retry looks afresh.
  s.loaded.emplace(recordKey, std::move(record));
  return handle;
}

}  // namespace

std::string lastLoadError() { return t_lastLoadError; }

std::string libraryFileName(std::string_view name) {
  std::string_view base = name;
  if (endsWithNoCase(base, ".dll")) base.remove_suffix(4);
  return "lib" + std::string(base) + ".so";
}

ModuleHandle LoadLibrary(std::string_view name) { return load(name, nullptr); }

ModuleHandle LoadLibraryFrom(std::string_view name, const std::string& folder) { return load(name, &folder); }

void* GetProcAddress(ModuleHandle module, std::string_view symbol) {
  if (!module || symbol.empty()) return nullptr;
  State& s = state();
  std::lock_guard lock(s.mutex);
  if (s.hiddenExports.count({module->key, std::string(symbol)})) return nullptr;
  if (module->builtinExports) {
    for (const auto& [exportName, address] : *module->builtinExports)
      if (exportName == symbol) return address;
    return nullptr;
  }
  return ::dlsym(module->library, std::string(symbol).c_str());
}

ModuleHandle programModule() {
  State& s = state();
  std::lock_guard lock(s.mutex);
  if (!s.program) {
    s.program = std::make_unique<ModuleRecord>();
    s.program->library = ::dlopen(nullptr, RTLD_NOW);
    s.program->references = 1;
  }
  return s.program.get();
}

void* nativeHandle(ModuleHandle module) { return module ? module->library : nullptr; }

void FreeLibrary(ModuleHandle module) {
  if (!module) return;
  State& s = state();
  std::lock_guard lock(s.mutex);
  // The handle is compared by address and its count touched only once it is found in the map, so
  // the program's record, which is not there, is left alone.
  for (auto it = s.loaded.begin(); it != s.loaded.end(); ++it) {
    if (it->second.get() != module) continue;
    if (--module->references > 0) return;
    if (module->library) ::dlclose(module->library);
    s.loaded.erase(it);
    return;
  }
}

void registerBuiltinModule(std::string_view name, ExportList exports) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  // The list object keeps its address when its contents are replaced, so records that point at it
  // see the new exports.
  auto& slot = s.builtins[lower(name)];
  // Records that already point at the old list keep it alive by never freeing
  // it: a replaced list is rare (tests) and tiny.
  if (slot) {
    *slot = std::move(exports);
  } else {
    slot = std::make_unique<ExportList>(std::move(exports));
  }
}

void hideModuleForTesting(std::string_view name) {
  std::lock_guard lock(state().mutex);
  state().hiddenModules.insert(lower(name));
}

void hideExportForTesting(std::string_view module, std::string_view symbol) {
  std::lock_guard lock(state().mutex);
  state().hiddenExports.insert({lower(module), std::string(symbol)});
}

void redirectModuleForTesting(std::string_view name, const std::string& folder) {
  std::lock_guard lock(state().mutex);
  state().redirects[lower(name)] = folder;
}

void resetOverridesForTesting() {
  std::lock_guard lock(state().mutex);
  state().hiddenModules.clear();
  state().hiddenExports.clear();
  state().redirects.clear();
}

}  // namespace platform::module
