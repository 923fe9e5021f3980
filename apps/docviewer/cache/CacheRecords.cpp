/*
 * Turns folder records into the JSON text of the cache's record file and back. Loading skips or
 * defaults what it cannot use; saving reads the file again to keep its other members and then
 * replaces the whole list. Neither takes a lock, so a caller that loads, changes and saves must
 * hold one across all three, as CheckCacheFolders does.
 */
#include "apps/docviewer/cache/CacheRecords.h"

#include <cstdlib>

#include "apps/docviewer/cache/JsonFile.h"
#include "support/TextConv.h"

namespace docviewer {

namespace {

constexpr char kConfigKey[] = "[config]";

std::string asciiLower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// Leading decimal digits with an optional sign, saturating; 0 for anything
// else, as the file's numbers are texts another writer may have spoilt.
int64_t decimalOf(const Json::Value& object, const char* key) {
  const Json::Value& value = object[key];
  // A bare JSON number counts as unusable too: 42 gives 0, while the text "42" gives 42.
  if (!value.isString()) return 0;
  const std::string text = value.asString();
  return std::strtoll(text.c_str(), nullptr, 10);
}

std::string filePath(const std::u16string& folder) { return support::utf16ToUtf8(folder) + kCacheRecordsFileName; }

}  // namespace

bool LoadCacheRecords(const std::u16string& folder, std::unordered_map<std::string, CacheDirRecord>& records) {
  if (folder.empty()) return false;
  const auto root = ReadJsonFile(filePath(folder));
  if (!root || !root->isObject()) return false;
  const Json::Value& list = (*root)[kConfigKey];
  if (!list.isArray()) return false;
  for (const Json::Value& element : list) {
    if (!element.isObject()) continue;
    const Json::Value& name = element["dir_name"];
    if (!name.isString() || name.asString().empty()) continue;
    CacheDirRecord record;
    // CheckCacheFolders looks records up by lower-case folder name, so "AB1" and "ab1" are one
    // record.
    record.dir_name = asciiLower(name.asString());
    record.dir_size = decimalOf(element, "dir_size");
    record.dir_access_time = decimalOf(element, "dir_access_time");
    const Json::Value& deletable = element["dir_can_be_delete"];
    // Only a JSON true marks the folder; 1 or "true" reads as false.
    record.dir_can_be_delete = deletable.isBool() && deletable.asBool();
    // Leaves an existing entry alone, including one the caller put in the map beforehand, as the
    // map is not cleared.
    records.try_emplace(record.dir_name, record);
  }
  return true;
}

void SaveCacheRecords(const std::u16string& folder, const std::vector<CacheDirRecord>& records) {
  if (folder.empty()) return;
  const std::string path = filePath(folder);
  Json::Value root(Json::objectValue);
  if (auto existing = ReadJsonFile(path); existing && existing->isObject()) {
    // The end pointer leaves out the terminating zero that sizeof counts. A missing key gives
    // null.
    const Json::Value* list = existing->find(kConfigKey, kConfigKey + sizeof kConfigKey - 1);
    if (list == nullptr || list->isArray()) root = std::move(*existing);
  }
  Json::Value list(Json::arrayValue);
  for (const CacheDirRecord& record : records) {
    Json::Value element(Json::objectValue);
    element["dir_name"] = record.dir_name;
    element["dir_size"] = std::to_string(record.dir_size);
    element["dir_access_time"] = std::to_string(record.dir_access_time);
    element["dir_can_be_delete"] = record.dir_can_be_delete;
    list.append(std::move(element));
  }
  root[kConfigKey] = std::move(list);
  WriteJsonFile(path, root);
}

}  // namespace docviewer
