#include "crashreport/StackOverflow.h"

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

#include "support/Hex.h"

namespace HnBugReport::detail {
namespace {

// How far below the stack pointer a faulting access may be (one large frame)
// and how far below the stack's lowest page the fault may land (guard pages
// or the gap the main thread's stack could not grow into).
constexpr uint64_t kNearStackPointer = 64 * 1024;
constexpr uint64_t kGuardReach = 1024 * 1024;

char gMapsBuffer[8192];

struct Mapping {
  uint64_t start;
  uint64_t end;
  bool readWrite;
};

// Parses "start-end perms ..." at the start of a maps line.
bool parseLine(const char* line, const char* end, Mapping* out) {
  uint64_t values[2] = {0, 0};
  const char* p = line;
  for (int v = 0; v < 2; ++v) {
    bool any = false;
    for (; p < end; ++p) {
      const char c = *p;
      const int digit = support::hexDigitValue(c);
      if (digit < 0) break;
      values[v] = values[v] * 16 + static_cast<uint64_t>(digit);
      any = true;
    }
    if (!any || p >= end) return false;
    if (*p != (v == 0 ? '-' : ' ')) return false;
    ++p;
  }
  if (end - p < 2) return false;
  out->start = values[0];
  out->end = values[1];
  out->readWrite = p[0] == 'r' && p[1] == 'w';
  return true;
}

}  // namespace

bool detectStackOverflow(uint64_t faultAddress, uint64_t stackPointer, StackBounds* bounds) {
  // A stack grows down: the overflowing access lies at or just below the
  // stack pointer (a push, a call, a probe of a new frame).
  if (faultAddress + kNearStackPointer < stackPointer || faultAddress > stackPointer + kNearStackPointer) {
    return false;
  }
  const int fd = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;

  bool faultMappedWritable = false;
  bool found = false;
  Mapping stack{};
  size_t kept = 0;
  for (;;) {
    const ssize_t n = read(fd, gMapsBuffer + kept, sizeof gMapsBuffer - kept);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    const size_t filled = kept + static_cast<size_t>(n);
    size_t lineStart = 0;
    for (size_t i = 0; i < filled; ++i) {
      if (gMapsBuffer[i] != '\n') continue;
      Mapping m;
      if (parseLine(gMapsBuffer + lineStart, gMapsBuffer + i, &m)) {
        if (m.readWrite && faultAddress >= m.start && faultAddress < m.end) faultMappedWritable = true;
        // The stack is the nearest writable mapping starting above the fault.
        if (m.readWrite && m.start > faultAddress && m.start - faultAddress <= kGuardReach &&
            (!found || m.start < stack.start)) {
          stack = m;
          found = true;
        }
      }
      lineStart = i + 1;
    }
    // Keep an unfinished line for the next read; a line longer than the
    // buffer (a very long path) is skipped.
    kept = filled - lineStart;
    if (kept == sizeof gMapsBuffer) kept = 0;
    for (size_t i = 0; i < kept; ++i) gMapsBuffer[i] = gMapsBuffer[lineStart + i];
  }
  close(fd);

  // An access inside writable memory is no overflow, and the stack pointer
  // must belong to the stack found.
  if (faultMappedWritable || !found || stackPointer >= stack.end) return false;
  bounds->base = stack.end;
  bounds->limit = stack.start;
  return true;
}

}  // namespace HnBugReport::detail
