#include "crashreport/ModuleCheck.h"

#include "crashreport/CrashState.h"
#include "crashreport/ExtraMemoryList.h"
#include "crashreport/Recovery.h"

#include "support/TextConv.h"

#include <cerrno>
#include <cstring>
#include <mutex>
#include <set>
#include <string>

#include <fcntl.h>
#include <link.h>
#include <unistd.h>

namespace HnBugReport::detail {
namespace {

SpinLock gIgnoreLock;
std::set<std::string, std::less<>>* gIgnored = nullptr;  // lower-case UTF-8 names; never freed

constexpr size_t kChunk = 64 * 1024;
unsigned char gFileChunk[kChunk];
char gLowerName[NAME_MAX + 1];
int gOpenFile = -1;

char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string_view baseName(const char* path) {
  const char* slash = strrchr(path, '/');
  return slash ? slash + 1 : path;
}

bool isIgnored(const char* path, bool haveIgnoreList) {
  if (!haveIgnoreList || !gIgnored || gIgnored->empty()) return false;
  const std::string_view name = baseName(path);
  if (name.size() > NAME_MAX) return false;
  for (size_t i = 0; i < name.size(); ++i) gLowerName[i] = asciiLower(name[i]);
  return gIgnored->find(std::string_view(gLowerName, name.size())) != gIgnored->end();
}

ssize_t readAt(int fd, unsigned char* buffer, size_t length, off_t offset) {
  size_t done = 0;
  while (done < length) {
    const ssize_t n = pread(fd, buffer + done, length - done, offset + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  return static_cast<ssize_t>(done);
}

// Index of the first byte at or after `from` where the two differ (or
// equal, when `wantEqual`), `n` when none. Reads module memory as it is,
// including bytes the address sanitizer keeps as redzones between globals,
// so it is kept out of its checks (and byte-wise, not through memcmp).
__attribute__((no_sanitize("address"))) size_t scanFor(const unsigned char* live, const unsigned char* file,
                                                          size_t from, size_t n, bool wantEqual) {
  for (size_t i = from; i < n; ++i) {
    if ((live[i] == file[i]) == wantEqual) return i;
  }
  return n;
}

// Compares one segment's bytes in memory with the file and adds each run of
// differing bytes as a live range.
void compareSegment(int fd, const unsigned char* live, off_t fileOffset, size_t length) {
  const unsigned char* runStart = nullptr;
  size_t done = 0;
  while (done < length) {
    const size_t want = length - done < kChunk ? length - done : kChunk;
    const ssize_t got = readAt(fd, gFileChunk, want, fileOffset + static_cast<off_t>(done));
    if (got <= 0) break;  // the file is shorter than the segment: nothing to compare with
    const size_t n = static_cast<size_t>(got);
    const unsigned char* mem = live + done;
    for (size_t i = 0; i < n;) {
      if (!runStart) {
        i = scanFor(mem, gFileChunk, i, n, false);
        if (i < n) runStart = mem + i;
      } else {
        i = scanFor(mem, gFileChunk, i, n, true);
        if (i < n) {
          addExtraMemoryWhileCrashing(addressOf(runStart), static_cast<uint32_t>(mem + i - runStart));
          runStart = nullptr;
        }
      }
    }
    done += n;
    if (n < want) break;
  }
  // A run reaching the end of what was compared ends there.
  if (runStart) addExtraMemoryWhileCrashing(addressOf(runStart), static_cast<uint32_t>(live + done - runStart));
}

void checkModule(const dl_phdr_info* info, const char* path) {
  gOpenFile = open(path, O_RDONLY | O_CLOEXEC);
  if (gOpenFile < 0) return;  // no file behind it (the vDSO) or not readable
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& ph = info->dlpi_phdr[i];
    // Only what should equal the file: loadable, readable, never writable.
    if (ph.p_type != PT_LOAD || (ph.p_flags & PF_W) || !(ph.p_flags & PF_R) || ph.p_filesz == 0) continue;
    const auto* live = reinterpret_cast<const unsigned char*>(info->dlpi_addr + ph.p_vaddr);
    compareSegment(gOpenFile, live, static_cast<off_t>(ph.p_offset), ph.p_filesz);
  }
}

struct WalkState {
  bool haveIgnoreList;
  bool first;
};

int onLoadedObject(dl_phdr_info* info, size_t, void* data) {
  auto* state = static_cast<WalkState*>(data);
  const bool isProgram = state->first;
  state->first = false;
  // The program itself comes first, without a name.
  const char* path = (info->dlpi_name && info->dlpi_name[0]) ? info->dlpi_name
                     : isProgram                              ? "/proc/self/exe"
                                                              : nullptr;
  if (!path) return 0;
  const char* named = isProgram ? processState().executablePath : path;
  if (isIgnored(named[0] ? named : path, state->haveIgnoreList)) return 0;
  runRecoverable([&] { checkModule(info, path); });
  if (gOpenFile >= 0) {
    close(gOpenFile);
    gOpenFile = -1;
  }
  return 0;
}

}  // namespace

void addIgnoredModule(std::u16string_view fileName) {
  std::string name = support::utf16ToUtf8(fileName);
  for (char& c : name) c = asciiLower(c);
  std::lock_guard<SpinLock> guard(gIgnoreLock);
  if (!gIgnored) gIgnored = new std::set<std::string, std::less<>>;
  gIgnored->insert(std::move(name));
}

void checkLoadedModules() {
  // Without the ignore list (its lock is held by a thread that may never
  // return) every object is compared: the check only adds ranges.
  const bool haveIgnoreList = gIgnoreLock.tryLockFor(200);
  WalkState state{haveIgnoreList, true};
  dl_iterate_phdr(onLoadedObject, &state);
  if (haveIgnoreList) gIgnoreLock.unlock();
}

}  // namespace HnBugReport::detail
