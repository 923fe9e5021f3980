// Fake reporter program for tests and the demo: started by the crash
// reporter of a crashed process as "HnBugReport", it checks its command line
// and descriptors, reads the crash information block out of the crashed
// process, checks it, appends what it found to a record file and signals the
// take-over.
//
// Environment:
//   FAKE_REPORTER_LOG   file the record is appended to (standard error when unset;
//                       a record that cannot be written is named there instead)
//   FAKE_REPORTER_MODE  "takeover" (default): signal the take-over when the
//                       checks pass; "no-takeover": never signal
//
// Record: "begin", then key=value lines, then "end". "check=ok" or
// "check=failed: <reasons>" says whether everything was consistent.
#include "crashreport/BugReportInfoLayout.h"

#include "support/TextConv.h"
#include "support/Hex.h"

#include <cerrno>
#include <cinttypes>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

namespace {

namespace L = HnBugReport::layout;

// The size comes from the other process's memory, so it is held to this limit before a buffer of
// that size is allocated.
constexpr size_t kMaxBlockSize = 16 * 1024 * 1024;
// Limits how many extra-memory entries are probed and recorded; extraCount still gives the full
// number.
constexpr uint32_t kMaxListed = 4096;

// Gathers findings and problems until writeRecord puts them out together. An empty problems list
// is what makes the check ok, permits the take-over signal and gives exit code 0.
struct Record {
  std::vector<std::string> lines;
  std::vector<std::string> problems;

  // Line breaks are escaped so that a value cannot spill into a line of its own and be taken for
  // another key or for "end".
  void add(const std::string& key, const std::string& value) {
    std::string escaped;
    for (char c : value) {
      if (c == '\n') escaped += "\\n";
      else if (c == '\r') escaped += "\\r";
      else escaped += c;
    }
    lines.push_back(key + "=" + escaped);
  }
  void add(const std::string& key, uint64_t value) { add(key, std::to_string(value)); }
  void addHex(const std::string& key, uint64_t value) {
    char buf[32];
    snprintf(buf, sizeof buf, "0x%" PRIx64, value);
    add(key, buf);
  }
  void problem(const std::string& what) { problems.push_back(what); }
};

// Takes exactly the given number of digits, so a shortened or longer field is refused: with 8
// digits "0000001F" is 31 and "1F" is nothing. Callers ask for 8 or 16 digits, which fit in 64
// bits.
std::optional<uint64_t> parseHex(const std::string& text, size_t digits) {
  if (text.size() != digits) return std::nullopt;
  uint64_t v = 0;
  for (char c : text) {
    if (c >= 'a' && c <= 'f') return std::nullopt;  // the format asks for upper case
    const int d = support::hexDigitValue(c);
    if (d < 0) return std::nullopt;
    v = v * 16 + static_cast<uint64_t>(d);
  }
  return v;
}

// Ten digits are enough for any 32-bit number and cannot overflow the 64-bit sum. Signs and spaces
// are refused.
std::optional<uint64_t> parseDecimal(const std::string& text) {
  if (text.empty() || text.size() > 10) return std::nullopt;
  uint64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<uint64_t>(c - '0');
  }
  return v;
}

std::vector<std::string> split(const std::string& text, char sep) {
  std::vector<std::string> parts;
  std::string part;
  std::stringstream ss(text);
  while (std::getline(ss, part, sep)) parts.push_back(part);
  // getline does not report an empty part after a final separator, so it is added here: "a:b:"
  // gives "a", "b" and "". A stray colon at the end of the command line thus changes the field
  // count and is noticed.
  if (!text.empty() && text.back() == sep) parts.emplace_back();
  return parts;
}

// The descriptors are open in this process, while block and ext are addresses in the crashed one
// and must be read through Remote. An ext of 0 means there is no extension block.
struct CommandLine {
  int eventFd;
  int processFd;
  uint64_t block;
  pid_t pid;
  uint64_t ext;
};

// Accepts for example "/buginfo:00000005:00000006:00007F1234560000:4321" with
// "/extinfo:0000000000000000": event descriptor 5, process descriptor 6, block address, pid 4321
// and no extension. One malformed field refuses the whole line.
std::optional<CommandLine> parseCommandLine(int argc, char** argv) {
  if (argc != 3) return std::nullopt;
  const std::string buginfo = argv[1];
  const std::string extinfo = argv[2];
  const std::string bugPrefix = "/buginfo:";
  const std::string extPrefix = "/extinfo:";
  if (buginfo.rfind(bugPrefix, 0) != 0 || extinfo.rfind(extPrefix, 0) != 0) return std::nullopt;
  const auto fields = split(buginfo.substr(bugPrefix.size()), ':');
  if (fields.size() != 4) return std::nullopt;
  const auto event = parseHex(fields[0], 8);
  const auto process = parseHex(fields[1], 8);
  const auto block = parseHex(fields[2], 16);
  const auto pid = parseDecimal(fields[3]);
  const auto ext = parseHex(extinfo.substr(extPrefix.size()), 16);
  if (!event || !process || !block || !pid || !ext) return std::nullopt;
  return CommandLine{static_cast<int>(*event), static_cast<int>(*process), *block, static_cast<pid_t>(*pid), *ext};
}

// readlink adds no terminator, so the string is built from the returned length. Failure gives an
// empty string, which matches neither of the descriptor kinds main looks for.
std::string linkTarget(const std::string& path) {
  char buf[256];
  const ssize_t n = readlink(path.c_str(), buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

// The pid a pidfd refers to, from its fdinfo.
std::optional<pid_t> pidOfPidfd(int fd) {
  std::ifstream in("/proc/self/fdinfo/" + std::to_string(fd));
  std::string line;
  // The line has the form "Pid:", a tab and the number; strtol skips the tab.
  while (std::getline(in, line)) {
    if (line.rfind("Pid:", 0) == 0) return static_cast<pid_t>(std::strtol(line.c_str() + 4, nullptr, 10));
  }
  return std::nullopt;
}

// Copies memory out of the crashed process by its own addresses, without attaching to it. That
// process must still exist while readBlock works.
class Remote {
 public:
  explicit Remote(pid_t pid) : pid_(pid) {}

  // The crashed process allows reading only once it has named us as its
  // tracer (where Yama asks for that), so permission errors are retried a while.
  bool read(uint64_t address, void* out, size_t size) const {
    const timespec pause{0, 10 * 1000 * 1000};
    // 1000 attempts with pauses of 10 ms give up after about ten seconds.
    for (int attempt = 0; attempt < 1000; ++attempt) {
      iovec local{out, size};
      iovec remote{reinterpret_cast<void*>(address), size};
      const ssize_t n = process_vm_readv(pid_, &local, 1, &remote, 1, 0);
      if (n == static_cast<ssize_t>(size)) return true;
      // A short read counts as failure, and an error other than EPERM is not retried, since
      // waiting would not make a bad address readable.
      if (n >= 0 || errno != EPERM) return false;
      nanosleep(&pause, nullptr);
    }
    return false;
  }

  // Reads unit by unit so that nothing behind the terminator is touched; the memory there may not
  // be mapped. Text without a terminator within maxUnits gives nothing, just like unreadable text.
  std::optional<std::u16string> readUtf16(uint64_t address, size_t maxUnits) const {
    std::u16string out;
    for (size_t i = 0; i < maxUnits; ++i) {
      uint16_t unit = 0;
      if (!read(address + 2 * i, &unit, 2)) return std::nullopt;
      if (unit == 0) return out;
      out.push_back(static_cast<char16_t>(unit));
    }
    return std::nullopt;
  }

 private:
  pid_t pid_;
};

// Builds the number from its lowest byte up, so alignment does not matter: 78 56 34 12 gives
// 0x12345678. The index is not checked, so callers must keep at + 3 inside the buffer; u64 and u16
// work alike.
uint32_t u32(const std::vector<unsigned char>& b, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | b[at + static_cast<size_t>(i)];
  return v;
}
uint64_t u64(const std::vector<unsigned char>& b, size_t at) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | b[at + static_cast<size_t>(i)];
  return v;
}
uint16_t u16(const std::vector<unsigned char>& b, size_t at) {
  return static_cast<uint16_t>(b[at] | (b[at + 1] << 8));
}

// Copies the block, records its fields and then checks them against the live process. It returns
// early where later offsets would mean nothing, while other mismatches are noted and the work goes
// on, so one record shows as much as possible.
void readBlock(const CommandLine& cmd, Record& rec) {
  const Remote remote(cmd.pid);
  std::vector<unsigned char> head(4);
  if (!remote.read(cmd.block, head.data(), head.size())) {
    rec.problem(std::string("block unreadable: ") + strerror(errno));
    return;
  }
  // The block starts with its own size, so these four bytes are fetched alone before the whole can
  // be.
  const uint32_t size = u32(head, 0);
  rec.add("size", size);
  if (size < L::kOlderFixedSize || size > kMaxBlockSize) {
    rec.problem("implausible block size");
    return;
  }
  std::vector<unsigned char> b(size);
  if (!remote.read(cmd.block, b.data(), size)) {
    rec.problem("block body unreadable");
    return;
  }

  // The strings begin right behind the fixed part, so the offset of the first one tells which of
  // the two layouts was written.
  const uint32_t firstString = u32(b, L::kStringOffsets);
  const bool current = firstString == L::kFixedSize;
  const bool older = firstString == L::kOlderFixedSize;
  if (!current && !older) {
    rec.problem("first string not behind a known fixed part");
    return;
  }
  rec.add("layout", current ? "current" : "older");
  const size_t fixed = current ? L::kFixedSize : L::kOlderFixedSize;

  rec.add("flags", u32(b, L::kReportFlags));
  rec.addHex("stackBase", u64(b, L::kSavedStackBase));
  rec.addHex("stackLimit", u64(b, L::kSavedStackLimit));
  rec.add("pid", u32(b, L::kProcessId));
  rec.add("initTid", u32(b, L::kInitThreadId));
  rec.add("crashTid", u32(b, L::kCrashThreadId));
  rec.add("uin", u32(b, L::kUserId));
  rec.addHex("threadPointer", u64(b, L::kThreadPointer));
  rec.add("eleventh", u32(b, L::kEleventhValue));
  rec.addHex("loaderDebug", u64(b, L::kLoaderDebugAddress));
  rec.add("language", u32(b, L::kLanguageId));
  const size_t sig = L::kSignalRecord;
  rec.add("signal", u32(b, sig + L::kSigNumber));
  // Widened with its sign before it becomes unsigned, so a code of -6 is recorded as
  // 18446744073709551610.
  rec.add("sigCode", static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(u32(b, sig + L::kSigCode)))));
  rec.addHex("faultAddress", u64(b, sig + L::kSigFaultAddress));
  rec.add("senderPid", u32(b, sig + L::kSigSenderPid));
  rec.addHex("sigValue", u64(b, sig + L::kSigValue));
  rec.addHex("ip", u64(b, sig + L::kSigInstructionPointer));
  rec.add("regMachine", u32(b, L::kRegisterRecord + L::kRegMachine));
  rec.add("regCount", u32(b, L::kRegisterRecord + L::kRegCount));
  rec.addHex("dumpCallbackOffset", u64(b, L::kDumpCallbackOffset));
  rec.add("version1", u16(b, L::kVersion1));
  rec.add("version2", u16(b, L::kVersion2));
  rec.add("version3", u32(b, L::kVersion3));
  rec.add("flagA", b[L::kFlagA]);
  rec.add("flagB", b[L::kFlagB]);
  rec.add("last", u32(b, L::kLastValue));
  rec.add("tick", u32(b, L::kCrashTick));
  if (current) {
    const char* text = reinterpret_cast<const char*>(b.data() + L::kDisplayText);
    // The text may fill its field without a terminator, so the length is bounded by the field
    // size.
    rec.add("displayText", std::string(text, strnlen(text, L::kDisplayTextSize)));
  }

  if (u32(b, L::kProcessId) != static_cast<uint32_t>(cmd.pid)) rec.problem("pid field differs from the command line");
  const uint32_t crashTid = u32(b, L::kCrashThreadId);
  struct stat st {};
  const std::string task = "/proc/" + std::to_string(cmd.pid) + "/task/" + std::to_string(crashTid);
  // The kernel lists a thread under its process's task directory, so this shows that the thread
  // belongs to that process and has not gone yet.
  if (crashTid == 0 || stat(task.c_str(), &st) != 0) rec.problem("crashing thread is no thread of the process");

  // Strings: consecutive, terminated, filling the block exactly.
  size_t expected = fixed;
  // Each string must start where the one before it ended: three units at offset 400 put the
  // terminator at 406, so the next offset must be 408.
  for (size_t i = 0; i < L::kStringCount; ++i) {
    const uint32_t offset = u32(b, L::kStringOffsets + 4 * i);
    if (offset != expected || offset >= size) {
      rec.problem("string " + std::to_string(i + 1) + " misplaced");
      return;
    }
    std::u16string s;
    size_t at = offset;
    for (; at + 1 < size && u16(b, at) != 0; at += 2) s.push_back(static_cast<char16_t>(u16(b, at)));
    // The loop ends at a zero unit or at the end of the block; no room for a whole unit at this
    // point means that no terminator was found.
    if (at + 1 >= size) {
      rec.problem("string " + std::to_string(i + 1) + " unterminated");
      return;
    }
    rec.add("string" + std::to_string(i + 1), support::utf16ToUtf8(s));
    expected = at + 2;
  }
  // Bytes left over behind the last string are a problem too.
  if (expected != size) rec.problem("block size is not fixed part plus strings");

  // The exception pointers lead to the live signal information and context,
  // which must agree with the copies in the block.
  const uint64_t pointersAddress = u64(b, L::kExceptionPointersAddress);
  // The first pointer leads to the signal information and the second to the context, both in the
  // crashed process.
  uint64_t pointers[2] = {0, 0};
  if (!remote.read(pointersAddress, pointers, sizeof pointers)) {
    rec.problem("exception pointers unreadable");
  } else {
    int32_t signo = -1;
    // The signal number is the first field of siginfo_t on Linux, so four bytes at its start are
    // enough. A failed read counts as a mismatch.
    if (!remote.read(pointers[0], &signo, sizeof signo) || static_cast<uint32_t>(signo) != u32(b, sig)) {
      rec.problem("live signal information differs from the block");
    }
#if defined(__x86_64__)
    uint64_t rip = 0;
    // Works out where the saved instruction pointer lies in the remote context: the general
    // registers open uc_mcontext, eight bytes apiece, and REG_RIP is the index among them.
    const uint64_t ripAt = pointers[1] + offsetof(ucontext_t, uc_mcontext) + sizeof(greg_t) * REG_RIP;
    if (!remote.read(ripAt, &rip, sizeof rip) || rip != u64(b, sig + L::kSigInstructionPointer)) {
      rec.problem("live context differs from the block");
    }
#endif
  }
  // This text lies outside the block, which holds just its address.
  if (auto reason = remote.readUtf16(u64(b, L::kReasonTextAddress), 4096)) {
    rec.add("reason", support::utf16ToUtf8(*reason));
  } else {
    rec.problem("reason text unreadable");
  }

  // The two layouts keep the list's address at different offsets. An address of 0 means no list
  // and is no problem.
  const size_t listField = current ? L::kExtraMemoryList : L::kOlderExtraMemoryList;
  const uint64_t list = u64(b, listField);
  rec.addHex("extraList", list);
  if (list != 0) {
    uint32_t header[2] = {0, 0};
    // The header holds the capacity and then the count, so a count above the capacity shows a
    // damaged list.
    if (!remote.read(list, header, sizeof header) || header[1] > header[0]) {
      rec.problem("extra-memory list unreadable or inconsistent");
    } else {
      rec.add("extraCapacity", header[0]);
      rec.add("extraCount", header[1]);
      std::vector<unsigned char> entries(static_cast<size_t>(header[1]) * L::kListEntrySize);
      if (!entries.empty() && !remote.read(list + L::kListHeaderSize, entries.data(), entries.size())) {
        rec.problem("extra-memory entries unreadable");
      }
      for (uint32_t i = 0; i < header[1] && i < kMaxListed && !entries.empty(); ++i) {
        // An entry starts with a 64-bit address, followed at offset 8 by a 32-bit length.
        const uint64_t address = u64(entries, i * L::kListEntrySize);
        const uint32_t length = u32(entries, i * L::kListEntrySize + 8);
        char buf[64];
        snprintf(buf, sizeof buf, "0x%" PRIx64 ":%u", address, length);
        rec.add("extraRange", buf);
        // Every named range must be readable: the reporter copies it.
        std::vector<unsigned char> probe(length);
        if (length && !remote.read(address, probe.data(), length)) rec.problem("extra range unreadable");
        // A range that holds release-monitor stacks: count, then entries.
        if (length >= 4 + L::kStackEntrySize && (length - 4) % L::kStackEntrySize == 0 &&
            u32(probe, 0) == (length - 4) / L::kStackEntrySize) {
          // The count was matched against the length above, so these entries fill the range
          // exactly. The first two 64-bit values of each are recorded.
          for (uint32_t e = 0; e < u32(probe, 0); ++e) {
            const size_t at = 4 + e * L::kStackEntrySize;
            snprintf(buf, sizeof buf, "0x%" PRIx64 ":0x%" PRIx64, u64(probe, at), u64(probe, at + 8));
            rec.add("monitorStack", buf);
          }
        }
      }
    }
  }

  if (cmd.ext != 0) {
    std::vector<unsigned char> extHead(4);
    if (!remote.read(cmd.ext, extHead.data(), extHead.size())) {
      rec.problem("extension block unreadable");
    } else {
      const uint32_t extSize = u32(extHead, 0);
      std::vector<unsigned char> ext(extSize);
      if (extSize < L::kExtHeaderSize + 4 || extSize > L::kExtHeaderSize + L::kExtMaxTextBytes + 4 ||
          !remote.read(cmd.ext, ext.data(), extSize)) {
        rec.problem("extension block inconsistent");
      } else {
        rec.add("extSize", extSize);
        rec.add("extValue1", u32(ext, 4));
        rec.add("extValue2", u32(ext, 8));
        std::u16string text;
        // The text ends at the first zero unit or at the end of the block, whichever comes first.
        for (size_t at = L::kExtHeaderSize; at + 1 < extSize && u16(ext, at) != 0; at += 2) {
          text.push_back(static_cast<char16_t>(u16(ext, at)));
        }
        rec.add("extText", support::utf16ToUtf8(text));
      }
    }
  }
}

// Puts the whole record into one string and ends it with the verdict. Two problems a and b come
// out as "check=failed: a; b;".
void writeRecord(const Record& rec) {
  std::string text = "begin\n";
  for (const auto& line : rec.lines) text += line + "\n";
  if (rec.problems.empty()) {
    text += "check=ok\n";
  } else {
    text += "check=failed:";
    for (const auto& p : rec.problems) text += " " + p + ";";
    text += "\n";
  }
  text += "end\n";
  const char* log = std::getenv("FAKE_REPORTER_LOG");
  // O_APPEND moves each write to the current end of the file, which keeps the records already
  // there.
  const int fd = log ? open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600) : STDERR_FILENO;
  // One write, so that records of several reporters never interleave.
  const ssize_t n = fd < 0 ? -1 : write(fd, text.data(), text.size());
  // A test that finds no record must learn why rather than guess.
  if (n != static_cast<ssize_t>(text.size())) {
    // errno says something just for a failed write; a partial one sets no error and is named in
    // words.
    const char* why = n < 0 ? std::strerror(errno) : "written in part";
    std::fprintf(stderr, "HnBugReport: cannot write the record to %s: %s\n", log ? log : "standard error", why);
  }
  // Standard error was not opened here and must stay open.
  if (log && fd >= 0) close(fd);
}

}  // namespace

// Checks the command line and descriptors, reads the block, writes the record and signals last.
// The exit code is 0 when the checks pass, 1 for problems found, 2 for a bad command line and 3
// when the signal cannot be written.
int main(int argc, char** argv) {
  Record rec;
  rec.add("argc", static_cast<uint64_t>(argc));
  for (int i = 0; i < argc; ++i) rec.add("argv" + std::to_string(i), argv[i]);

  const auto cmd = parseCommandLine(argc, argv);
  if (!cmd) {
    rec.problem("command line not in the reporter's format");
    writeRecord(rec);
    return 2;
  }
  // Linux shows the kind of an anonymous descriptor in its /proc link. A wrong kind is noted
  // without stopping, so the block is still read and recorded.
  if (linkTarget("/proc/self/fd/" + std::to_string(cmd->eventFd)) != "anon_inode:[eventfd]") {
    rec.problem("take-over descriptor is no eventfd");
  }
  // A missing Pid line gives an empty optional, which compares unequal to the pid and so counts as
  // a problem as well.
  if (linkTarget("/proc/self/fd/" + std::to_string(cmd->processFd)) != "anon_inode:[pidfd]" ||
      pidOfPidfd(cmd->processFd) != cmd->pid) {
    rec.problem("process descriptor is no pidfd of the crashed process");
  }
  readBlock(*cmd, rec);
  writeRecord(rec);

  const char* mode = std::getenv("FAKE_REPORTER_MODE");
  // An unset mode counts as "takeover"; any other value than that word turns the signal off but
  // leaves the checks and the exit code as they are.
  const bool takeOver = !mode || std::string(mode) == "takeover";
  if (takeOver && rec.problems.empty()) {
    const uint64_t one = 1;
    // An eventfd takes a 64-bit number and adds it to its counter, which wakes a reader. As the
    // record is written before this, whoever waits for the signal can already find it.
    if (write(cmd->eventFd, &one, sizeof one) != sizeof one) return 3;
  }
  return rec.problems.empty() ? 0 : 1;
}
