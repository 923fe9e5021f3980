/*
 * Carries out the public key operations as short transactions: each checks its arguments and
 * converts them to UTF-8, then hands withStore a function that works on the freshly read model. A
 * handle holds just a path, so every access looks its key up again and gives NotFound if another
 * process has deleted it meanwhile. Reads pass false to withStore and share the lock; changes pass
 * true and hold it alone, and a status other than Ok from the function leaves the file unwritten.
 */
#include "platform/registry/Registry.h"
#include "platform/registry/RegistryStore.h"

#include "support/TextConv.h"

namespace platform::registry {

using detail::StoredKey;
using detail::StoredValue;
using detail::StoreModel;

namespace {

// Value names may be empty (the key's default value) but must be valid text.
std::optional<std::string> valueName(std::u16string_view name) {
  auto utf8 = support::utf16ToUtf8Strict(name);
  if (!utf8 || utf8->find('\0') != std::string::npos) return std::nullopt;
  return utf8;
}

// Every prefix of "a\b\c": "a", "a\b", "a\b\c".
std::vector<std::string> pathPrefixes(const std::string& path) {
  std::vector<std::string> out;
  size_t pos = 0;
  while ((pos = path.find('\\', pos)) != std::string::npos) {
    out.push_back(path.substr(0, pos));
    ++pos;
  }
  // The loop stops after the last separator, so the full path is added here; parents come before
  // their children.
  out.push_back(path);
  return out;
}

// The character after the common part must be a separator: with root "Soft\App", "soft\app\x"
// matches but "Soft\App2" does not, since its position 8 holds '2'.
bool isSameOrBelow(std::string_view candidate, std::string_view root) {
  if (candidate.size() < root.size()) return false;
  if (!detail::sameName(candidate.substr(0, root.size()), root)) return false;
  return candidate.size() == root.size() || candidate[root.size()] == '\\';
}

}  // namespace

const char* statusText(Status status) {
  switch (status) {
    case Status::Ok: return "ok";
    case Status::NotFound: return "not found";
    case Status::WrongType: return "wrong type";
    case Status::InvalidArgument: return "invalid argument";
    case Status::IoError: return "store unreadable or unwritable";
  }
  return "unknown";
}

Status RegistryKey::open(std::u16string_view path, bool create, RegistryKey* out) {
  auto normalised = detail::normaliseKeyPath(path);
  if (!normalised || !out) return Status::InvalidArgument;
  std::string stored;
  // Looking up and creating happen under one lock, so two processes opening the same missing key
  // cannot both add it.
  const Status status = detail::withStore(create, [&](StoreModel& model) {
    if (StoredKey* key = model.findKey(*normalised)) {
      // The handle takes the spelling found in the store, which may differ in case from the
      // caller's.
      stored = key->path;
      return Status::Ok;
    }
    if (!create) return Status::NotFound;
    // Adds just the missing levels: if "a" exists, opening "a\b\c" adds "a\b" and then "a\b\c".
    // The parser refuses duplicate keys, so the check before each addKey must stay.
    for (auto& prefix : pathPrefixes(*normalised)) {
      if (!model.findKey(prefix)) model.addKey(prefix);
    }
    stored = *normalised;
    return Status::Ok;
  });
  if (status == Status::Ok) *out = RegistryKey(support::utf8ToUtf16(stored));
  return status;
}

namespace {

// A copy of the value, read under the file lock.
Status loadValue(const std::u16string& keyPath, std::u16string_view name, StoredValue* value) {
  auto utf8Name = valueName(name);
  // The path is empty in a default-constructed RegistryKey, one that open never filled.
  if (!utf8Name || keyPath.empty()) return Status::InvalidArgument;
  const std::string path = support::utf16ToUtf8(keyPath);
  return detail::withStore(false, [&](StoreModel& model) {
    StoredKey* key = model.findKey(path);
    StoredValue* stored = key ? detail::findValue(*key, *utf8Name) : nullptr;
    if (!stored) return Status::NotFound;
    *value = *stored;
    return Status::Ok;
  });
}

Status storeValue(const std::u16string& keyPath, std::u16string_view name, StoredValue value) {
  auto utf8Name = valueName(name);
  if (!utf8Name || keyPath.empty()) return Status::InvalidArgument;
  value.name = *utf8Name;
  const std::string path = support::utf16ToUtf8(keyPath);
  return detail::withStore(true, [&](StoreModel& model) {
    // A key deleted since it was opened stays deleted, as on the registry.
    StoredKey* key = model.findKey(path);
    // NotFound also keeps withStore from writing, so a set never brings a key back.
    if (!key) return Status::NotFound;
    if (StoredValue* existing = detail::findValue(*key, value.name)) {
      // The assignment below replaces the whole record, type included, so the stored name has to
      // be copied into the new value first.
      value.name = existing->name;  // keep the first spelling
      *existing = std::move(value);
    } else {
      key->values.push_back(std::move(value));
    }
    return Status::Ok;
  });
}

}  // namespace

// The caller's string is written only on Ok; a missing value or one of the other type leaves it as
// it was.
Status RegistryKey::getString(std::u16string_view name, std::u16string* value) const {
  if (!value) return Status::InvalidArgument;
  StoredValue stored;
  const Status status = loadValue(path_, name, &stored);
  if (status != Status::Ok) return status;
  if (!stored.isString) return Status::WrongType;
  *value = support::utf8ToUtf16(stored.text);
  return Status::Ok;
}

Status RegistryKey::getUInt32(std::u16string_view name, uint32_t* value) const {
  if (!value) return Status::InvalidArgument;
  StoredValue stored;
  const Status status = loadValue(path_, name, &stored);
  if (status != Status::Ok) return status;
  if (stored.isString) return Status::WrongType;
  *value = stored.number;
  return Status::Ok;
}

Status RegistryKey::setString(std::u16string_view name, std::u16string_view value) {
  // The text is checked before the store is locked, so malformed UTF-16 changes nothing.
  auto text = support::utf16ToUtf8Strict(value);
  if (!text) return Status::InvalidArgument;
  StoredValue stored;
  stored.isString = true;
  stored.text = std::move(*text);
  return storeValue(path_, name, std::move(stored));
}

Status RegistryKey::setUInt32(std::u16string_view name, uint32_t value) {
  StoredValue stored;
  stored.isString = false;
  stored.number = value;
  return storeValue(path_, name, std::move(stored));
}

Status RegistryKey::deleteValue(std::u16string_view name) {
  auto utf8Name = valueName(name);
  if (!utf8Name || path_.empty()) return Status::InvalidArgument;
  const std::string path = support::utf16ToUtf8(path_);
  return detail::withStore(true, [&](StoreModel& model) {
    StoredKey* key = model.findKey(path);
    if (!key) return Status::NotFound;
    // Names are unique within a key (the parser refuses a store with doubles).
    const auto erased =
        std::erase_if(key->values, [&](const StoredValue& v) { return detail::sameName(v.name, *utf8Name); });
    // Erasing nothing is reported as NotFound, which also skips the rewrite.
    return erased != 0 ? Status::Ok : Status::NotFound;
  });
}

Status deleteKey(std::u16string_view path) {
  auto normalised = detail::normaliseKeyPath(path);
  if (!normalised) return Status::InvalidArgument;
  return detail::withStore(true, [&](StoreModel& model) {
    // The key itself must be present; the erase below then takes it and its sub-keys in one pass
    // over the flat key list.
    if (!model.findKey(*normalised)) return Status::NotFound;
    std::erase_if(model.keys, [&](const StoredKey& key) { return isSameOrBelow(key.path, *normalised); });
    return Status::Ok;
  });
}

}  // namespace platform::registry
