/*
 * Keeps a set of resources per module and serves lookups, sizes, bytes and strings from it. A
 * lookup normalises type and name, finds the module's set under the registry lock, reads the
 * file's notes into it on first need and picks a record by language. Resource handles are pointers
 * to these records, which are filled in before they join a set and are not changed or removed here
 * afterwards, so their bytes can be read once the lock is released. Strings take the same route,
 * as blocks of 16 under numbered names.
 */
#include "platform/resource/Resource.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/resource/ModuleNotes.h"
#include "platform/resource/StringTable.h"
#include "support/LittleEndian.h"

namespace platform::resource {

struct ResourceRecord {
  const void* owner = nullptr;  // the module's resource set
  std::u16string type;          // normalised: "#<id>" or upper-case ASCII text
  std::u16string name;
  uint16_t language = LANG_NEUTRAL;
  const uint8_t* data = nullptr;
  uint32_t size = 0;
  // When it is filled, data points into it, so it must not be resized once data is set.
  std::vector<uint8_t> owned;  // bytes added at run time or built from a string table
};

namespace {

// The resources of one module: those added at run time, newest first, then
// those its file carries (read once, when first asked for).
struct ModuleResources {
  // Held by pointer so that growing or shifting the list leaves handed-out records where they are.
  std::vector<std::unique_ptr<ResourceRecord>> added;
  std::vector<std::unique_ptr<ResourceRecord>> carried;
  bool carriedRead = false;
  std::optional<LoadedObject> object;  // for a file module
};

struct Registry {
  std::mutex mutex;
  std::map<LoadedObject, std::unique_ptr<ModuleResources>> files;
  std::map<module::ModuleHandle, std::unique_ptr<ModuleResources>> builtins;
};

Registry& registry() {
  static Registry r;
  return r;
}

std::u16string decimal(uint32_t value) {
  std::u16string digits;
  do {
    digits.insert(digits.begin(), static_cast<char16_t>(u'0' + value % 10));
    value /= 10;
  } while (value);
  return u"#" + digits;
}

std::optional<std::u16string> normalise(std::u16string_view text) {
  if (text.empty()) return std::nullopt;
  // The limit of five digits keeps value from overflowing. #007 becomes #7 and so equals the
  // integer id 7, while #70000 is above 0xFFFF and stays a textual name.
  if (text[0] == u'#' && text.size() > 1 && text.size() <= 6 &&
      std::all_of(text.begin() + 1, text.end(), [](char16_t c) { return c >= u'0' && c <= u'9'; })) {
    uint32_t value = 0;
    for (char16_t c : text.substr(1)) value = value * 10 + (c - u'0');
    if (value <= 0xFFFF) return decimal(value);
  }
  std::u16string out(text);
  for (char16_t& c : out)
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
  return out;
}

std::optional<std::u16string> normalise(const char16_t* id) {
  // Comes before the integer test, so id 0, which is a null pointer, is refused.
  if (!id) return std::nullopt;
  if (IS_INTRESOURCE(id)) return decimal(static_cast<uint16_t>(reinterpret_cast<uintptr_t>(id)));
  return normalise(std::u16string_view(id));
}

std::u16string ascii(const std::string& text) { return std::u16string(text.begin(), text.end()); }

void readCarried(ModuleResources& set) {
  // Set first, so that a built-in module, which has no file to read, is not tried again.
  set.carriedRead = true;
  if (!set.object) return;
  // Strings by language, the languages in the order the module holds them.
  std::map<uint16_t, std::map<uint16_t, std::u16string>> tables;
  std::vector<uint16_t> languages;
  for (const ResourceNote& note : readResourceNotes(*set.object)) {
    if (note.kind == kNoteKindStringTable) {
      auto [table, first] = tables.try_emplace(note.language);
      if (first) languages.push_back(note.language);
      // A later note with the same language and id replaces the earlier text. Strings are gathered
      // across notes first because one block of 16 may draw on several.
      for (auto& [id, text] : parseStringTable(std::string_view(reinterpret_cast<const char*>(note.data), note.size)))
        table->second[id] = std::move(text);
      continue;
    }
    const auto type = normalise(ascii(note.type));
    const auto name = normalise(ascii(note.name));
    if (note.kind != kNoteKindBytes || !type || !name) continue;
    auto record = std::make_unique<ResourceRecord>();
    record->owner = &set;
    record->type = *type;
    record->name = *name;
    record->language = note.language;
    record->data = note.data;
    record->size = note.size;
    set.carried.push_back(std::move(record));
  }
  for (uint16_t language : languages) {
    for (auto& [block, bytes] : stringTableBlocks(tables[language])) {
      auto record = std::make_unique<ResourceRecord>();
      record->owner = &set;
      record->type = decimal(kStringTableType);
      record->name = decimal(block);
      record->language = language;
      record->owned = std::move(bytes);
      record->data = record->owned.data();
      record->size = static_cast<uint32_t>(record->owned.size());
      set.carried.push_back(std::move(record));
    }
  }
}

// The resource set of a module (null handle: the program), created on first
// use; null when a file module cannot be told. Called with the lock held.
ModuleResources* resourcesOf(HMODULE module) {
  Registry& r = registry();
  if (!module) module = module::programModule();
  void* native = module::nativeHandle(module);
  // No dynamic loader handle means a built-in module, which is keyed by its own handle and gets no
  // object to read notes from.
  if (!native) {
    auto& slot = r.builtins[module];
    if (!slot) slot = std::make_unique<ModuleResources>();
    return slot.get();
  }
  LoadedObject object;
  if (!loadedObjectOf(native, &object)) return nullptr;
  // Keyed by bias and name rather than by handle, so different handles to one loaded file share a
  // set, including resources added at run time.
  auto& slot = r.files[object];
  if (!slot) {
    slot = std::make_unique<ModuleResources>();
    slot->object = object;
  }
  return slot.get();
}

// Searches the added resources, then the carried ones. `language` empty:
// neutral first, else any; set: exactly it, else neutral.
HRSRC find(HMODULE module, const char16_t* typeId, const char16_t* nameId, std::optional<uint16_t> language) {
  const auto type = normalise(typeId);
  const auto name = normalise(nameId);
  if (!type || !name) return nullptr;
  Registry& r = registry();
  // Held through readCarried as well, so two threads cannot both fill the same set.
  std::lock_guard lock(r.mutex);
  ModuleResources* set = resourcesOf(module);
  if (!set) return nullptr;
  if (!set->carriedRead) readCarried(*set);
  const ResourceRecord* neutral = nullptr;
  const ResourceRecord* any = nullptr;
  // Added records come first, so with the same type, name and language they hide a carried one.
  for (const auto* list : {&set->added, &set->carried}) {
    for (const auto& record : *list) {
      if (record->type != *type || record->name != *name) continue;
      if (language && record->language == *language) return record.get();
      if (record->language == LANG_NEUTRAL && !neutral) neutral = record.get();
      if (!any) any = record.get();
    }
  }
  // With records in language 7 and neutral, a request for 5 gets the neutral one; with 7 alone it
  // gets null, while a request naming no language gets 7.
  if (neutral) return neutral;
  return language ? nullptr : any;
}

bool belongs(HMODULE module, HRSRC resource) {
  if (!resource) return false;
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  // A set that cannot be told is null and matches no record, as each record's owner is a real set.
  return resourcesOf(module) == resource->owner;
}

}  // namespace

HRSRC FindResourceW(HMODULE module, const char16_t* name, const char16_t* type) {
  return find(module, type, name, std::nullopt);
}

HRSRC FindResourceExW(HMODULE module, const char16_t* type, const char16_t* name, uint16_t language) {
  return find(module, type, name, language);
}

HGLOBAL LoadResource(HMODULE module, HRSRC resource) { return belongs(module, resource) ? resource : nullptr; }

uint32_t SizeofResource(HMODULE module, HRSRC resource) { return belongs(module, resource) ? resource->size : 0; }

const void* LockResource(HGLOBAL loaded) { return loaded ? loaded->data : nullptr; }

namespace {

int loadString(HMODULE module, uint32_t id, std::optional<uint16_t> language, char16_t* buffer, int bufferMax) {
  if (!buffer || bufferMax < 1) return 0;
  // Leaves the caller an empty string on each later failure.
  buffer[0] = 0;
  if (id > 0xFFFF) return 0;
  // String 35 is in block 3 (35 / 16 + 1) at index 3 (35 % 16).
  HRSRC block =
      find(module, MAKEINTRESOURCEW(kStringTableType), MAKEINTRESOURCEW(static_cast<uint16_t>(id / 16 + 1)), language);
  if (!block) return 0;
  const uint8_t* at = block->data;
  const uint8_t* end = at + block->size;
  // Strings vary in length, so earlier ones must be stepped over. Each is a unit count followed by
  // that many UTF-16 units, and both are checked against the end of the block.
  for (uint32_t index = 0; index <= id % 16; ++index) {
    if (end - at < 2) return 0;
    const uint32_t units = support::loadLe16(at);
    if (static_cast<size_t>(end - at - 2) < 2 * size_t{units}) return 0;
    if (index == id % 16) {
      // One place is kept for the terminator: a buffer of 4 takes 3 units of a longer string and
      // returns 3. An empty string returns 0, as a missing one does.
      const int copied = static_cast<int>(std::min<uint32_t>(units, static_cast<uint32_t>(bufferMax - 1)));
      for (int i = 0; i < copied; ++i) buffer[i] = static_cast<char16_t>(support::loadLe16(at + 2 + 2 * i));
      buffer[copied] = 0;
      return copied;
    }
    at += 2 + 2 * size_t{units};
  }
  return 0;
}

}  // namespace

int LoadStringW(HMODULE module, uint32_t id, char16_t* buffer, int bufferMax) {
  return loadString(module, id, std::nullopt, buffer, bufferMax);
}

int LoadStringExW(HMODULE module, uint32_t id, uint16_t language, char16_t* buffer, int bufferMax) {
  return loadString(module, id, language, buffer, bufferMax);
}

bool addResource(HMODULE module, const char16_t* type, const char16_t* name, uint16_t language,
                 std::string_view bytes) {
  const auto normalType = normalise(type);
  const auto normalName = normalise(name);
  if (!normalType || !normalName || bytes.size() > UINT32_MAX) return false;
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  ModuleResources* set = resourcesOf(module);
  if (!set) return false;
  auto record = std::make_unique<ResourceRecord>();
  record->owner = set;
  record->type = *normalType;
  record->name = *normalName;
  record->language = language;
  record->owned.assign(bytes.begin(), bytes.end());
  // An empty resource still has an address, as a module's would.
  if (record->owned.empty()) record->owned.reserve(1);
  record->data = record->owned.data();
  record->size = static_cast<uint32_t>(bytes.size());
  // The front position makes the newest addition win over an earlier one with the same type, name
  // and language; the older record stays, and so do handles to it.
  set->added.insert(set->added.begin(), std::move(record));
  return true;
}

}  // namespace platform::resource
