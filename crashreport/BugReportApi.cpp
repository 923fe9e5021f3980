// The exported functions: initialisation of both versions, the block's
// setters and the entries into the crash path.
#include "crashreport/HnBugReport.h"

#include "crashreport/CrashPath.h"
#include "crashreport/CrashSignals.h"
#include "crashreport/CrashState.h"
#include "crashreport/ExtraMemoryList.h"
#include "crashreport/ModuleCheck.h"
#include "crashreport/ReleaseMonitor.h"

#include "platform/stacktrace/StackCapture.h"
#include "support/TextConv.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <string_view>

#include <dlfcn.h>
#include <link.h>
#include <pthread.h>
#include <unistd.h>

namespace HnBugReport {

void (*pfPreBugReport)() = nullptr;
void (*pfPostBugReport)() = nullptr;

namespace detail {

namespace {
constinit ProcessState gState;
}  // namespace

ProcessState& processState() { return gState; }

}  // namespace detail

namespace {

using namespace detail;
using namespace layout;

// The reporter program's file name ("HnBugReport.exe" on Windows).
constexpr char kReporterProgram[] = "HnBugReport";
// Paths the reporter-path setter accepts are shorter than this (UTF-16 units).
constexpr size_t kMaxReporterPathUnits = 260;
constexpr size_t kMaxDisplayTextBytes = 259;

std::mutex gInitMutex;

struct InitValues {
  uint16_t version1;
  uint16_t version2;
  uint32_t version3;
  int flagA;
  int flagB;
  uint32_t languageId;
  uint32_t eleventh;
  DumpCallback callback;
  int last;
};

std::u16string orEmpty(const char16_t* s) { return s ? std::u16string(s) : std::u16string(); }

std::string readExecutablePath() {
  char buf[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return {};
  return std::string(buf, static_cast<size_t>(n));
}

std::string directoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {};
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string joinPath(const std::string& dir, const char* name) {
  if (dir.empty()) return {};
  return dir.back() == '/' ? dir + name : dir + "/" + name;
}

void writeUtf16(unsigned char* at, std::u16string_view s) {
  for (size_t i = 0; i < s.size(); ++i) putU16(at, 2 * i, s[i]);
  putU16(at, 2 * s.size(), 0);
}

// Module path and offset of the dump callback, when it lives outside the program.
void storeDumpCallback(unsigned char* block, DumpCallback callback) {
  const uintptr_t value = reinterpret_cast<uintptr_t>(callback);
  if (value == UINTPTR_MAX) {  // -1: a value of its own for the reporter
    putU64(block, kDumpCallbackOffset, 1);
    return;
  }
  if (!callback) return;
  Dl_info info{};
  link_map* module = nullptr;
  if (dladdr1(reinterpret_cast<void*>(value), &info, reinterpret_cast<void**>(&module), RTLD_DL_LINKMAP) == 0 ||
      !module || !module->l_name || module->l_name[0] == '\0') {
    return;  // unknown, or the program itself (whose link-map entry has no name)
  }
  const std::u16string path = support::utf8ToUtf16(module->l_name);
  if (path.size() >= kDumpCallbackModulePathUnits) return;  // would not fit whole
  writeUtf16(block + kDumpCallbackModulePath, path);
  putU64(block, kDumpCallbackOffset, value - reinterpret_cast<uintptr_t>(info.dli_fbase));
}

// `path` is in the file system's bytes, which need not be UTF-8; `units` is
// its length in UTF-16 units. Absolute only: a relative path would be looked
// up from whatever the current directory is at the crash.
bool storeReporterPath(const std::string& path, size_t units) {
  if (path.empty() || units >= kMaxReporterPathUnits || path[0] != '/') return false;
  if (path.size() >= sizeof gState.reporterPath || path.find('\0') != std::string::npos) return false;
  std::lock_guard<SpinLock> guard(gState.reporterPathLock);
  memcpy(gState.reporterPath, path.c_str(), path.size() + 1);
  return true;
}

// A path the host gives.
bool setReporterPath(std::u16string_view path) {
  const auto utf8 = support::utf16ToUtf8Strict(path);
  return utf8 && storeReporterPath(*utf8, path.size());
}

// The reporter in `folder`, kept in the folder's own bytes: a program whose
// folder name is not UTF-8 still finds the reporter beside it.
bool setReporterIn(const std::string& folder) {
  const std::string path = joinPath(folder, kReporterProgram);
  return storeReporterPath(path, support::utf8ToUtf16(path).size());
}

// `slots` are the four host strings the block keeps; the fifth is the
// program's path. `reporterFolder` is the older version's fourth argument.
void initialise(BlockVersion version, const std::u16string (&slots)[4], const std::u16string* reporterFolder,
                const InitValues& v) {
  std::lock_guard<std::mutex> guard(gInitMutex);
  if (gState.block.load()) return;

  const std::string exePath = readExecutablePath();
  memset(gState.executablePath, 0, sizeof gState.executablePath);
  if (exePath.size() < sizeof gState.executablePath) memcpy(gState.executablePath, exePath.data(), exePath.size());

  // The reporter in the folder the older version names, else the one beside
  // the program; never one found through the current directory or PATH.
  const auto folder = reporterFolder ? support::utf16ToUtf8Strict(*reporterFolder) : std::nullopt;
  if (!folder || !setReporterIn(*folder)) setReporterIn(directoryOf(exePath));

  const std::u16string strings[kStringCount] = {slots[0], slots[1], slots[2], slots[3], support::utf8ToUtf16(exePath)};
  const size_t fixed = version == BlockVersion::Current ? kFixedSize : kOlderFixedSize;
  size_t total = fixed;
  for (const auto& s : strings) total += (s.size() + 1) * 2;
  if (total > UINT32_MAX) return;
  auto* block = static_cast<unsigned char*>(calloc(1, total));
  if (!block) return;

  putU32(block, kTotalSize, static_cast<uint32_t>(total));
  putU32(block, kReportFlags, 0);
  putU32(block, kProcessId, static_cast<uint32_t>(getpid()));
  putU32(block, kInitThreadId, static_cast<uint32_t>(gettid()));
  putU64(block, kLoaderDebugAddress, addressOf(&_r_debug));
  putU32(block, kLanguageId, v.languageId);
  putU32(block, kEleventhValue, v.eleventh);
  putU16(block, kVersion1, v.version1);
  putU16(block, kVersion2, v.version2);
  putU32(block, kVersion3, v.version3);
  putU8(block, kFlagA, v.flagA != 0 ? 1 : 0);
  putU8(block, kFlagB, v.flagB != 0 ? 1 : 0);
  putU32(block, kLastValue, static_cast<uint32_t>(v.last));
  storeDumpCallback(block, v.callback);

  size_t offset = fixed;
  for (size_t i = 0; i < kStringCount; ++i) {
    putU32(block, kStringOffsets + 4 * i, static_cast<uint32_t>(offset));
    writeUtf16(block + offset, strings[i]);
    offset += (strings[i].size() + 1) * 2;
  }

  gState.version = version;
  prepareCrashReserve();
  gState.block.store(block);
  installCrashHandlers();
}

unsigned char* blockOrNull() { return gState.block.load(); }

// The registers as they are here: a report without a crash. Kept out of line
// so that getcontext's "returns twice" cannot touch the caller's variables.
__attribute__((noinline)) void captureContext(ucontext_t* context) { getcontext(context); }

}  // namespace

void InitBugReportEx(const char16_t* string1, const char16_t* string2, const char16_t* string3,
                     const char16_t* string4, uint16_t version1, uint16_t version2, uint32_t version3, int flagA,
                     int flagB, uint32_t languageId, uint32_t eleventh, DumpCallback callback, int last) {
  const std::u16string slots[4] = {orEmpty(string1), orEmpty(string2), orEmpty(string3), orEmpty(string4)};
  initialise(BlockVersion::Current, slots, nullptr,
             {version1, version2, version3, flagA, flagB, languageId, eleventh, callback, last});
}

void InitBugReport(const char16_t* string1, const char16_t* string2, const char16_t* string3,
                   const char16_t* string4, uint16_t version1, uint16_t version2, uint32_t version3, int flagA,
                   int flagB, uint32_t languageId, uint32_t eleventh, DumpCallback callback) {
  InitBugReportEx(string1, string2, string3, string4, version1, version2, version3, flagA, flagB, languageId,
                  eleventh, callback, 0);
}

void InitBugReportEx(const char16_t* string1, const char16_t* string2, const char16_t* string3,
                     const char16_t* reporterFolder, const char16_t* string5, uint16_t version1, uint16_t version2,
                     uint32_t version3, int flagA, int flagB, uint32_t languageId, uint32_t eleventh,
                     DumpCallback callback, int last) {
  const std::u16string slots[4] = {orEmpty(string1), orEmpty(string2), orEmpty(string3), orEmpty(string5)};
  const std::u16string folder = orEmpty(reporterFolder);
  initialise(BlockVersion::Older, slots, &folder,
             {version1, version2, version3, flagA, flagB, languageId, eleventh, callback, last});
}

void InitBugReport(const char16_t* string1, const char16_t* string2, const char16_t* string3,
                   const char16_t* reporterFolder, const char16_t* string5, uint16_t version1, uint16_t version2,
                   uint32_t version3, int flagA, int flagB, uint32_t languageId, uint32_t eleventh,
                   DumpCallback callback) {
  InitBugReportEx(string1, string2, string3, reporterFolder, string5, version1, version2, version3, flagA, flagB,
                  languageId, eleventh, callback, 0);
}

void UninitBugReport() {
  std::lock_guard<std::mutex> guard(gInitMutex);
  unsigned char* block = gState.block.load();
  if (!block) return;
  removeCrashHandlers();
  releaseExtraMemoryList();
  gState.block.store(nullptr);
  free(block);
}

void ValidateBugReport() {
  if (!blockOrNull() && !crashOwnedByThisThread()) return;
  installCrashHandlers();
}

long DoBugReport(ExceptionPointers* pointers, const char16_t* reason) {
  static const char16_t kEmpty[] = u"";
  if (!reason) reason = kEmpty;
  if (pointers) return runCrashReport(pointers, reason, false);
  // No pointers: report from the caller's own context.
  siginfo_t info{};
  ucontext_t context{};
  captureContext(&context);
  ExceptionPointers own{&info, &context};
  return runCrashReport(&own, reason, false);
}

int SetBugReportPath(const char16_t* path) { return path && setReporterPath(path) ? 1 : 0; }

int SetExtInfo(uint32_t value1, uint32_t value2, const char16_t* text) {
  if (gState.extBlock.load()) return 0;
  std::u16string_view view = text ? std::u16string_view(text) : std::u16string_view();
  size_t units = std::min(view.size(), kExtMaxTextBytes / 2);
  // Never end on half of a surrogate pair.
  if (units < view.size() && units > 0 && view[units - 1] >= 0xD800 && view[units - 1] <= 0xDBFF) --units;
  const size_t total = kExtHeaderSize + 2 * units + 4;
  auto* ext = static_cast<unsigned char*>(calloc(1, total));
  if (!ext) return 0;
  putU32(ext, 0, static_cast<uint32_t>(total));
  putU32(ext, 4, value1);
  putU32(ext, 8, value2);
  writeUtf16(ext + kExtHeaderSize, view.substr(0, units));
  unsigned char* expected = nullptr;
  if (!gState.extBlock.compare_exchange_strong(expected, ext)) {
    free(ext);  // another thread created it first
    return 0;
  }
  return 1;
}

int SetBugReportFlag(uint32_t flags) {
  unsigned char* block = blockOrNull();
  if (!block) return 0;
  putU32(block, kReportFlags, flags);
  return 1;
}

uint32_t GetBugReportFlag() {
  unsigned char* block = blockOrNull();
  return block ? getU32(block, kReportFlags) : 0;
}

tagBugReportInfo* GetBugReportInfo() { return reinterpret_cast<tagBugReportInfo*>(blockOrNull()); }

int AddExtraMem(uint64_t address, uint32_t size) { return addExtraMemory(address, size) ? 1 : 0; }

int AddExtraMem(const void* pointer, uint32_t size) { return addExtraMemory(addressOf(pointer), size) ? 1 : 0; }

void AddIgnoreHookCheckModule(const char16_t* moduleFileName) {
  if (!moduleFileName) return;
  try {
    addIgnoredModule(moduleFileName);
  } catch (const std::bad_alloc&) {
  }
}

void SetBugReportUin(uint32_t userNumber, int) {
  ValidateBugReport();
  if (unsigned char* block = blockOrNull()) putU32(block, kUserId, userNumber);
}

void RaiseSelfFatalException(SelfException code) {
  if ((static_cast<uint32_t>(code) & 0xF0000000u) != 0xE0000000u) return;
  // SIGABRT queued to this thread with the code as its value: delivered
  // before pthread_sigqueue returns, so the raise is synchronous.
  sigset_t abortOnly;
  sigset_t previous;
  sigemptyset(&abortOnly);
  sigaddset(&abortOnly, SIGABRT);
  pthread_sigmask(SIG_UNBLOCK, &abortOnly, &previous);
  sigval value{};
  value.sival_ptr = reinterpret_cast<void*>(static_cast<uintptr_t>(code));
  pthread_sigqueue(pthread_self(), SIGABRT, value);
  // Reached only when a custom filter let the crash continue.
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

void AddReleaseMonitorPoint(const void* pointer) {
  try {
    addReleaseMonitorPoint(pointer);
  } catch (const std::bad_alloc&) {
  }
}

__attribute__((noinline)) void RecordCallStackIfNeed(const void* pointer) {
  if (!isMonitored(pointer)) return;
  // Frame 0 is this function and frame 1 the caller; the caller and its
  // caller are skipped and the next four return addresses recorded.
  constexpr int kSkip = 3;
  void* frames[kStackDepth] = {};
  const int n = platform::stacktrace::captureReturnAddresses(frames, kStackDepth, kSkip);
  try {
    storeCallStack(pointer, frames, n);
  } catch (const std::bad_alloc&) {
  }
}

void SetCustomFiltFunc(CustomFilter filter) { gState.customFilter.store(filter); }

CustomFilter GetCustomFiltFunc() { return gState.customFilter.load(); }

int SetExtDisplayText(const char* text) {
  unsigned char* block = blockOrNull();
  if (!block || gState.version != BlockVersion::Current) return 0;  // the older block has no such field
  size_t length = text ? strlen(text) : 0;
  if (length > kMaxDisplayTextBytes) {
    length = kMaxDisplayTextBytes;
    // Cut on a UTF-8 character boundary.
    while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) --length;
  }
  memset(block + kDisplayText, 0, kDisplayTextSize);
  if (length) memcpy(block + kDisplayText, text, length);
  return 1;
}

}  // namespace HnBugReport
