// Process-wide state of the crash reporter, shared by its parts. Everything
// the crash path reads is either atomic or set up before the handlers are
// installed, and none of it needs memory allocated after the crash.
#pragma once

#include "crashreport/BugReportInfoLayout.h"
#include "crashreport/HnBugReport.h"
#include "crashreport/SpinLock.h"
#include "support/LittleEndian.h"

#include <atomic>
#include <climits>
#include <cstdint>

namespace HnBugReport::detail {

enum class BlockVersion : uint8_t { Current, Older };

struct ProcessState {
  std::atomic<unsigned char*> block{nullptr};
  BlockVersion version = BlockVersion::Current;

  std::atomic<unsigned char*> extBlock{nullptr};
  std::atomic<CustomFilter> customFilter{nullptr};

  // The reporter program's path (UTF-8). Guarded by reporterPathLock.
  SpinLock reporterPathLock;
  char reporterPath[PATH_MAX] = {};

  // The host's executable path (UTF-8), read once at initialisation.
  char executablePath[PATH_MAX] = {};
};

ProcessState& processState();

// Where the extra-memory list's address stands in a block of this version.
inline size_t extraMemoryListField(BlockVersion version) {
  return version == BlockVersion::Current ? layout::kExtraMemoryList : layout::kOlderExtraMemoryList;
}

// Little-endian field access into the block (or any byte record).
inline void putU8(unsigned char* base, size_t offset, uint8_t v) { base[offset] = v; }
inline void putU16(unsigned char* base, size_t offset, uint16_t v) { support::storeLe16(base + offset, v); }
inline void putU32(unsigned char* base, size_t offset, uint32_t v) { support::storeLe32(base + offset, v); }
inline void putU64(unsigned char* base, size_t offset, uint64_t v) { support::storeLe64(base + offset, v); }
inline uint32_t getU32(const unsigned char* base, size_t offset) { return support::loadLe32(base + offset); }
inline uint64_t getU64(const unsigned char* base, size_t offset) { return support::loadLe64(base + offset); }

inline uint64_t addressOf(const void* p) { return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(p)); }

}  // namespace HnBugReport::detail
