// The records of "cache.cfg": one per document folder under the cache root,
// with its size and when it was last used, kept in the cache's font folder.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace docviewer {

struct CacheDirRecord {
  // The folder's name under the cache root, ASCII lower case.
  std::string dir_name;
  int64_t dir_size = 0;
  // Whole seconds since 1601-01-01 UTC.
  int64_t dir_access_time = 0;
  bool dir_can_be_delete = false;
};

inline constexpr char kCacheRecordsFileName[] = "cache.cfg";

// Fills `records` from the file's "[config]" array (the first record of a
// name wins; elements without a non-empty "dir_name" string are skipped).
// False when the file is missing, not JSON, not an object, or has no
// "[config]" array. `folder` ends with "/".
bool LoadCacheRecords(const std::u16string& folder, std::unordered_map<std::string, CacheDirRecord>& records);

// Rewrites "[config]" with `records` in their order; the file's other
// top-level members stay. A file that does not hold an object with a
// "[config]" array (or none) starts afresh. A failed write is ignored.
void SaveCacheRecords(const std::u16string& folder, const std::vector<CacheDirRecord>& records);

}  // namespace docviewer
