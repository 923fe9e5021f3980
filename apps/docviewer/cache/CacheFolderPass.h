// One bookkeeping pass over the viewer's cache: the current document's folder
// is measured and recorded, and the oldest folders go when the recorded ones
// pass 500 MiB or number 20 or more. Several viewers may share one cache, so
// the pass runs under a lock file in the font folder, and deletes only while
// this viewer is the only one running.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "apps/docviewer/cache/CacheRecords.h"

namespace docviewer {

inline constexpr int64_t kCacheSizeLimit = 524288000;
inline constexpr size_t kCacheFolderLimit = 20;
inline constexpr char kCacheLockFileName[] = "cache.lock";

struct CacheFolderPassSettings {
  // Folders of the cache root and the font folder, each ending with "/".
  std::u16string cacheRoot;
  std::u16string fontFolder;
  // The open document: its content's MD5 names its folder.
  std::u16string documentPath;
  bool batchMode = false;
  // The viewer's executable name as the process count sees it.
  std::u16string viewerExecutable = u"VantelPagrin.exe";
  // How many viewers run (by executable name); the default asks the system.
  std::function<int(const std::u16string&)> countProcesses;
  // Whole seconds since 1601-01-01 UTC; the default reads the system's clock.
  std::function<int64_t()> nowSeconds;
};

// The records the pass left in "cache.cfg", oldest first.
std::vector<CacheDirRecord> CheckCacheFolders(const CacheFolderPassSettings& settings);

// The wall clock as whole seconds since 1601-01-01 UTC.
int64_t WallClockSecondsSince1601();

}  // namespace docviewer
