/*
 * Writes log lines to a file that is made on demand: the first write opens it under the mutex,
 * later writes reuse the descriptor. Opening makes the folder, searches for a free name, takes the
 * lock and only then stores descriptor and path, so a failed attempt leaves the object as it was
 * and the next write starts over. Closing sets a flag under the same mutex, which keeps a late
 * write from opening a new file.
 */
#include "plugins/liveplayer/AdapterLogFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <utility>

#include "platform/debugout/DebugOutput.h"
#include "plugins/liveplayer/AppDataFolder.h"
#include "support/TextConv.h"

namespace liveplayer {

namespace {

// The name buffer of the log's file, in UTF-16 units with the terminating zero.
constexpr size_t kFileNameUnits = 259;

bool exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

}  // namespace

AdapterLogFile::AdapterLogFile(FolderSource appData, LocalTimeSource now) : appData_(appData), now_(std::move(now)) {}

std::string AdapterLogFile::fileName(const std::string& folder, const LocalTime& t, int counter) {
  char name[128];
  std::snprintf(name, sizeof(name), "PeloraVantelAdapter_%04u_%02u_%02u_%02u_%02u_%02u_%d.log", t.year, t.month, t.day,
                t.hour, t.minute, t.second, counter);
  std::string path = folder + name;
  // The size counts UTF-16 units, not bytes: a path of 258 units makes 259 with its zero and fits,
  // one of 259 gives the empty string that ends the search in openLocked.
  if (support::utf8ToUtf16(path).size() + 1 > kFileNameUnits) return std::string();
  return path;
}

bool AdapterLogFile::openLocked() {
  const std::string appData = appData_ ? appData_() : std::string();
  if (appData.empty()) {
    platform::debugout::OutputDebugStringA("SHGetFolderPathA CSIDL_APPDATA failed.\n");
    return false;
  }
  const std::string folder = adapterLogFolder(appData);
  if (::mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST) return false;
  // The clock is read again for each try while the counter goes on; with _0 and _1 taken in the
  // same second, _2 is used.
  int counter = 0;
  std::string path = fileName(folder, now_(), counter);
  while (!path.empty() && exists(path)) path = fileName(folder, now_(), ++counter);
  if (path.empty()) return false;
  support::UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666));
  if (!fd) return false;
  // Other writers are refused, readers are not; only then is the file
  // emptied, so a file another process writes is left alone.
  if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0 || ::ftruncate(fd.get(), 0) != 0) return false;
  fd_ = std::move(fd);
  path_ = std::move(path);
  return true;
}

bool AdapterLogFile::write(std::u16string_view line) {
  std::lock_guard lock(mutex_);
  if (closed_) return false;
  if (!fd_ && !openLocked()) return false;
  std::string bytes;
  bytes.reserve(line.size() * 2);
  for (const char16_t unit : line) {
    // Low byte first: the unit 0x4E2D is written as 2D 4E.
    bytes.push_back(static_cast<char>(unit & 0xFF));
    bytes.push_back(static_cast<char>(unit >> 8));
  }
  size_t done = 0;
  // A short write goes on behind the bytes already taken, and an interrupted one is repeated.
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd_.get(), bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

void AdapterLogFile::close() {
  std::lock_guard lock(mutex_);
  closed_ = true;
  fd_.reset();
}

std::string AdapterLogFile::path() const {
  std::lock_guard lock(mutex_);
  return path_;
}

AdapterLogFile& processAdapterLogFile() {
  // Never destroyed: the library's threads may still log while the process ends.
  static AdapterLogFile* file = new AdapterLogFile(&appDataFolder, &localTimeNow);
  return *file;
}

void closeAdapterLogFile() { processAdapterLogFile().close(); }

}  // namespace liveplayer
