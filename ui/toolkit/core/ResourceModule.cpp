/*
 * Holds the resource module and string language of the process, and derives from them the module's
 * directory and the text of a string id. A string lookup splits the id into a block number and an
 * index, fetches the block and lets stringInBlock walk to the entry. Both globals are read at each
 * call, so a change takes effect at the next lookup.
 */
#include "ui/toolkit/core/ResourceModule.h"

#include <dlfcn.h>
#include <link.h>

#include <climits>
#include <string>
#include <unistd.h>
#include <vector>

#include "platform/module/Module.h"
#include "support/LittleEndian.h"
#include "support/TextConv.h"

namespace UiLib {
namespace {

namespace pr = platform::resource;

pr::HMODULE g_instance = nullptr;
uint16_t g_language = 0;

// String `id % 16` of a string-table block: 16 strings, each a 16-bit
// length and that many UTF-16 units.
bool stringInBlock(const uint8_t* at, uint32_t size, uint32_t id, CUIString& out) {
  const uint8_t* end = at + size;
  // Entries are found only by stepping over the lengths before them: id 37 has index 5, so five
  // entries are skipped.
  for (uint32_t index = 0; index <= id % 16; ++index) {
    if (end - at < 2) return false;
    const uint32_t units = support::loadLe16(at);
    // Compared against the bytes left, so a length that runs past the block ends the search before
    // its text is read.
    if (static_cast<size_t>(end - at - 2) < 2 * size_t{units}) return false;
    if (index == id % 16) {
      // A zero length marks an id without a string, which counts as missing.
      if (units == 0) return false;
      std::u16string text(units, u'\0');
      for (uint32_t i = 0; i < units; ++i) text[i] = static_cast<char16_t>(support::loadLe16(at + 2 + 2 * i));
      out = text.c_str();
      return true;
    }
    at += 2 + 2 * size_t{units};
  }
  return false;
}

}  // namespace

void SetResourceInstance(pr::HMODULE instance) { g_instance = instance; }

pr::HMODULE GetResourceInstance() { return g_instance; }

void SetLanguage(uint16_t language) { g_language = language; }

uint16_t GetLanguage() { return g_language; }

CUIString GetInstancePath() {
  if (!g_instance) return CUIString();
  std::string file;
  link_map* map = nullptr;
  if (void* handle = platform::module::nativeHandle(g_instance);
      handle && dlinfo(handle, RTLD_DI_LINKMAP, &map) == 0 && map && map->l_name && *map->l_name)
    file = map->l_name;
  // The dynamic linker lists the main program under an empty name, so its path comes from
  // /proc/self/exe instead.
  if (file.empty()) {
    std::vector<char> path(PATH_MAX + 1, '\0');
    const ssize_t n = readlink("/proc/self/exe", path.data(), PATH_MAX);
    if (n > 0) file.assign(path.data(), static_cast<size_t>(n));
  }
  const size_t slash = file.rfind('/');
  if (slash == std::string::npos) return CUIString();
  return CUIString(support::utf8ToUtf16(file.substr(0, slash + 1)).c_str());
}

bool LoadStringResource(uint32_t id, CUIString& out) {
  if (id > 0xFFFF) return false;
  pr::HMODULE module = g_instance ? g_instance : platform::module::programModule();
  // Blocks are numbered from 1: id 37 lies in block 37 / 16 + 1 = 3.
  const char16_t* block = pr::MAKEINTRESOURCEW(static_cast<uint16_t>(id / 16 + 1));
  const char16_t* type = pr::MAKEINTRESOURCEW(pr::kStringTableType);
  if (pr::HRSRC found = pr::FindResourceExW(module, type, block, g_language)) {
    const auto* bytes = static_cast<const uint8_t*>(pr::LockResource(pr::LoadResource(module, found)));
    if (bytes && stringInBlock(bytes, pr::SizeofResource(module, found), id, out)) return true;
  }
  // Also tried when the block in the preferred language exists but lacks this string. The name
  // comes before the type here, the reverse of FindResourceExW.
  if (pr::HRSRC found = pr::FindResourceW(module, block, type)) {
    const auto* bytes = static_cast<const uint8_t*>(pr::LockResource(pr::LoadResource(module, found)));
    if (bytes && stringInBlock(bytes, pr::SizeofResource(module, found), id, out)) return true;
  }
  return false;
}

}  // namespace UiLib
