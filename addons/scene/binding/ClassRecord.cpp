/*
 * Keeps class records in a per-thread map, whose references stay valid when later classes are
 * added.
 */
#include "addons/scene/binding/ClassRecord.h"

#include <map>

namespace ky::internal {

ClassRecord& classRecord(const void* key) {
  thread_local std::map<const void*, ClassRecord> records;
  return records[key];
}

}  // namespace ky::internal
