#include "apps/docviewer/cache/CacheFolderPass.h"

#include <fcntl.h>
#include <sys/file.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <unordered_map>

#include "apps/docviewer/office_view/AppUtils.h"
#include "support/TextConv.h"
#include "support/UniqueFd.h"

namespace docviewer {

namespace fs = std::filesystem;

namespace {

constexpr int64_t kSecondsFrom1601To1970 = 11644473600;

std::string asciiLower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// The sizes of all files below `folder`; links are not followed.
int64_t folderSize(const fs::path& folder) {
  std::error_code error;
  int64_t total = 0;
  for (fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, error), end;
       !error && it != end; it.increment(error)) {
    std::error_code statError;
    if (it->is_regular_file(statError) && !it->is_symlink(statError)) {
      const auto size = it->file_size(statError);
      if (!statError) total += static_cast<int64_t>(size);
    }
  }
  return total;
}

// Serialises the read-modify-write of "cache.cfg" between viewers sharing the
// cache. Without a font folder there is nothing to write, hence nothing to
// guard.
class CacheLock {
 public:
  explicit CacheLock(const std::string& path) : fd_(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644)) {
    if (fd_)
      while (::flock(fd_.get(), LOCK_EX) != 0 && errno == EINTR) {
      }
  }
  ~CacheLock() {
    if (fd_) ::flock(fd_.get(), LOCK_UN);
  }

 private:
  support::UniqueFd fd_;
};

struct ListedFolder {
  CacheDirRecord record;
  // The name as it stands on disk: the record's is lower case.
  std::string nameOnDisk;
};

}  // namespace

int64_t WallClockSecondsSince1601() {
  const auto sinceEpoch = std::chrono::system_clock::now().time_since_epoch();
  return std::chrono::duration_cast<std::chrono::seconds>(sinceEpoch).count() + kSecondsFrom1601To1970;
}

std::vector<CacheDirRecord> CheckCacheFolders(const CacheFolderPassSettings& settings) {
  const std::string root = support::utf16ToUtf8(settings.cacheRoot);
  const std::string font = support::utf16ToUtf8(settings.fontFolder);
  CacheLock lock(font + kCacheLockFileName);

  std::vector<fs::path> entries;
  std::error_code error;
  for (fs::directory_iterator it(root, error), end; !error && it != end; it.increment(error))
    entries.push_back(it->path());

  std::unordered_map<std::string, CacheDirRecord> records;
  LoadCacheRecords(settings.fontFolder, records);

  const std::string key = asciiLower(ComputeFileMd5(settings.documentPath));
  const int64_t now = settings.nowSeconds ? settings.nowSeconds() : WallClockSecondsSince1601();
  // Without a digest the key names the cache root itself, which the listing
  // never shows: no need to measure the whole cache for a record never kept.
  records[key] = CacheDirRecord{key, key.empty() ? 0 : folderSize(fs::path(root + key)), now, false};

  std::vector<ListedFolder> listed;
  int64_t total = 0;
  for (const fs::path& entry : entries) {
    const std::string onDisk = entry.filename().string();
    const std::string name = asciiLower(onDisk);
    if (name == "font" || name == "fonts") continue;
    const auto found = records.find(name);
    if (found == records.end()) continue;
    listed.push_back({found->second, onDisk});
    total += found->second.dir_size;
  }
  std::sort(listed.begin(), listed.end(), [](const ListedFolder& a, const ListedFolder& b) {
    return a.record.dir_access_time < b.record.dir_access_time;
  });

  // The two newest folders stay whatever their size: one is normally the
  // document just opened.
  if (total > kCacheSizeLimit && listed.size() > 2) {
    for (size_t i = 0; i + 2 < listed.size() && total > kCacheSizeLimit; ++i) {
      listed[i].record.dir_can_be_delete = true;
      total -= listed[i].record.dir_size;
    }
  }
  if (listed.size() >= kCacheFolderLimit)
    for (size_t i = 0; i + kCacheFolderLimit < listed.size(); ++i) listed[i].record.dir_can_be_delete = true;

  size_t handled = 0;
  while (handled < listed.size() && listed[handled].record.dir_can_be_delete) {
    const int viewers = settings.countProcesses ? settings.countProcesses(settings.viewerExecutable)
                                                : CountProcessesByName(settings.viewerExecutable);
    if (viewers != 1 || settings.batchMode) break;
    // By the name found on disk, which the listing vouches for: a name in the
    // file only ever selects among the folders that are really there.
    std::error_code removeError;
    fs::remove_all(fs::path(root) / listed[handled].nameOnDisk, removeError);
    ++handled;
  }

  std::vector<CacheDirRecord> kept;
  for (size_t i = handled; i < listed.size(); ++i) kept.push_back(listed[i].record);
  SaveCacheRecords(settings.fontFolder, kept);
  return kept;
}

}  // namespace docviewer
