/*
 * Keeps one mutex-guarded list for the process. Readers get a copy made under the lock, so a later
 * set, which replaces the whole list, cannot change what they hold.
 */
#include "media/core/utils/RkSupportedDrmTypes.h"

#include <mutex>

namespace {

struct DrmTypeList {
  std::mutex mutex;
  std::vector<int32_t> types;
};

DrmTypeList& drmTypeList() {
  static DrmTypeList* list = new DrmTypeList();  // never destroyed: read until exit
  return *list;
}

}  // namespace

std::vector<int32_t> rkGetSupportedDrmTypes() {
  DrmTypeList& list = drmTypeList();
  std::lock_guard<std::mutex> lock(list.mutex);
  return list.types;
}

void rkSetSupportedDrmTypes(std::vector<int32_t> types) {
  DrmTypeList& list = drmTypeList();
  std::lock_guard<std::mutex> lock(list.mutex);
  list.types = std::move(types);
}
