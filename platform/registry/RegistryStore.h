// The store file behind RegistryKey: its in-memory model, its text form and
// the locked read-modify-write cycle. Internal to platform_registry.
#pragma once

#include "platform/registry/Registry.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::registry::detail {

// Text is kept as UTF-8 inside the store.
struct StoredValue {
  std::string name;
  bool isString = true;
  std::string text;
  uint32_t number = 0;
};

struct StoredKey {
  std::string path;  // normalised: components joined by a single '\'
  std::vector<StoredValue> values;
};

struct StoreModel {
  std::vector<StoredKey> keys;

  StoredKey* findKey(std::string_view path);
  StoredKey& addKey(std::string path);
};

StoredValue* findValue(StoredKey& key, std::string_view name);

// ASCII-case-insensitive equality, as the registry compares names.
bool sameName(std::string_view a, std::string_view b);

// A key path in its stored form: UTF-8, no leading or trailing separator.
// nullopt for an empty path, an empty inner component or invalid UTF-16.
std::optional<std::string> normaliseKeyPath(std::u16string_view path);

// Text form of the store (see RegistryStore.cpp for the grammar).
std::string serialise(const StoreModel& model);
std::optional<StoreModel> parse(std::string_view text);

// Loads the store under the file lock (exclusive when `write`), runs `body`
// and, when `write` and the body returned Ok having changed the store,
// replaces the file atomically.
Status withStore(bool write, const std::function<Status(StoreModel&)>& body);

}  // namespace platform::registry::detail
