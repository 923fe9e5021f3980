/*
 * Turns a log record into a line of text, appended to a buffer for storage or handed to the
 * console sink. formatLogRecord assembles its header by hand, then adds the body and a newline;
 * consoleLog prints a shorter line in one snprintf. Both use the same helpers for level, file and
 * function names. The time text up to the second comes from a per-thread cache, so usually only
 * the milliseconds are worked out per record.
 */
#include "base/log/LogFormatter.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "base/log/LogCore.h"
#include "base/log/PtrBuffer.h"
#include "base/log/SecondTextCache.h"

namespace halden::hlog {

namespace {

// Indexed by LogLevel from 0 to 5. kLevelNone has no letter, and levelLetter returns an empty text
// for it.
const char* const kLevelLetters[] = {"V", "D", "I", "W", "E", "F"};

// Unguarded by design: these only feed a diagnostic line.
int g_errorCount = 0;
size_t g_errorLength = 0;

// The record header is put together piece by piece, as snprintf would print
// it into a buffer of `Cap` + 1 bytes: what goes past the end is cut.
template <size_t Cap>
class HeaderText {
 public:
  void put(const char* s, size_t n) {
    // len_ never exceeds Cap, so the subtraction cannot wrap. With Cap 1023 and len_ 1020, a
    // 10-byte piece is cut to 3.
    const size_t k = std::min(n, Cap - len_);
    std::memcpy(text_ + len_, s, k);
    len_ += k;
  }
  void put(const char* s) { put(s, std::strlen(s)); }
  void put(char c) { put(&c, 1); }
  // %lld and %d.
  void putInt(long long v) {
    char digits[24];
    size_t i = sizeof digits;
    // Negating as unsigned also works for the smallest long long, where -v would overflow.
    unsigned long long u = v < 0 ? 0ull - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
    // Digits are filled in from the end, so 305 stores 5, 0, 3 backwards. Testing after the body
    // makes 0 print as "0".
    do {
      digits[--i] = static_cast<char>('0' + u % 10);
      u /= 10;
    } while (u);
    if (v < 0) digits[--i] = '-';
    put(digits + i, sizeof digits - i);
  }
  const char* data() const { return text_; }
  size_t length() const { return len_; }

 private:
  char text_[Cap];
  size_t len_ = 0;
};

// "YYYY-MM-DD +Z.Z hh:mm:ss." of a second; the milliseconds follow.
int makeSecondText(const tm& local, char* out, size_t size) {
  // `timezone` is seconds west of UTC, hence the sign change: -19800 gives 5.5.
  const double zoneHours = static_cast<double>(-timezone) / 3600.0;
  return std::snprintf(out, size, "%d-%02d-%02d +%.1f %02d:%02d:%02d.", 1900 + local.tm_year, 1 + local.tm_mon,
                       local.tm_mday, zoneHours, local.tm_hour, local.tm_min, local.tm_sec);
}

// The record's time text, "%d-%02d-%02d +%.1f %02d:%02d:%02d.%.3d" of its
// local time, into `out` (64 bytes).
void formatTimeText(const HlogTime& time, char* out, size_t size) {
  thread_local SecondTextCache t_second;
  const int ms = time.usec / 1000;
  size_t len = 0;
  // The digit arithmetic below holds only for 0 to 999; other values, or a cache without an
  // answer, take the snprintf path.
  const char* second = ms >= 0 && ms <= 999 ? t_second.get(time.sec, makeSecondText, len) : nullptr;
  // The 4 bytes are three digits and the terminator: 45678 microseconds give 45 ms, written as
  // "045".
  if (second && len + 4 <= size) {
    std::memcpy(out, second, len);
    out[len] = static_cast<char>('0' + ms / 100);
    out[len + 1] = static_cast<char>('0' + ms / 10 % 10);
    out[len + 2] = static_cast<char>('0' + ms % 10);
    out[len + 3] = '\0';
    return;
  }
  const time_t sec = static_cast<time_t>(time.sec);
  tm local{};
  localtime_r(&sec, &local);
  const double zoneHours = static_cast<double>(-timezone) / 3600.0;
  std::snprintf(out, size, "%d-%02d-%02d +%.1f %02d:%02d:%02d.%.3d", 1900 + local.tm_year, 1 + local.tm_mon,
                local.tm_mday, zoneHours, local.tm_hour, local.tm_min, local.tm_sec, ms);
}

}  // namespace

const char* levelLetter(int level) {
  if (level < 0 || level > kLevelFatal) return "";
  return kLevelLetters[level];
}

const char* extractFileName(const char* path) {
  if (!path) return "";
  const char* sep = std::strrchr(path, '\\');
  if (!sep) sep = std::strrchr(path, '/');
  if (!sep || sep[1] == '\0') return path;
  return sep + 1;
}

void extractFunctionName(const char* signature, char* out, size_t outSize) {
  if (!out || outSize == 0) return;
  out[0] = '\0';
  if (!signature) return;
  const char* start = signature;
  const char* end = nullptr;
  bool sawParen = false;
  // For "void ns::Cls::Run(int)" start moves past "void ", "ns::" and "Cls::", and the parenthesis
  // sets end, leaving "Run". Once a parenthesis is seen, spaces no longer move start, so parameter
  // lists do not disturb it. A lone colon or "]" stops the scan: "-[Cls run:arg]" gives "run".
  for (const char* p = signature; *p; ++p) {
    const char c = *p;
    if (c == ' ' && !sawParen) {
      start = p + 1;
    } else if (c == ':' && p[1] == ':') {
      start = p + 2;
      ++p;
    } else if (c == '(') {
      end = p;
      sawParen = true;
    } else if (c == ':' || c == ']') {
      end = p;
      break;
    }
  }
  size_t n;
  const char* from;
  // A name needs at least two characters to be accepted; otherwise the whole signature is copied,
  // cut to outSize - 1.
  if (end && end > start + 1) {
    from = start;
    n = std::min(outSize - 1, static_cast<size_t>(end - start));
  } else {
    from = signature;
    n = std::min(outSize - 1, std::strlen(signature));
  }
  std::memcpy(out, from, n);
  out[n] = '\0';
}

void formatLogRecord(const LogRecordInfo* info, const char* body, PtrBuffer& buf) {
  buf.Length(buf.Length(), buf.Length());  // write at the end
  // The reserve covers the header of at most 1,023 bytes and the 130 bytes kept back after the
  // body. A body that doesn't fit is cut.
  if (buf.MaxLength() <= buf.Length() + 5 * 1024) {
    ++g_errorCount;
    g_errorLength = body ? strnlen(body, 1024 * 1024) : 0;
    // The counters carry over until an error line fits. After two records dropped in silence, a
    // third with 200 bytes free reports a count of 3 and its own body length.
    if (buf.MaxLength() - buf.Length() >= 128) {
      char line[128];
      int n = std::snprintf(line, sizeof line, "[F]log_size <= 5*1024, err(%d, %d)\n", g_errorCount,
                            static_cast<int>(g_errorLength));
      if (n > 0) buf.Write(line, std::min<size_t>(static_cast<size_t>(n), sizeof line - 1));
      g_errorCount = 0;
      g_errorLength = 0;
    }
    return;
  }

  if (info) {
    const char* file = extractFileName(info->fileName);
    char func[128];
    extractFunctionName(info->funcName, func, sizeof func);
    char timeText[64] = "";
    // A zero second means no time was given, and the field stays empty.
    if (info->time.sec != 0) formatTimeText(info->time, timeText, sizeof timeText);
    // "[%s][%s][%lld, %lld%s][%s][%s, %s, %d][" into 1,024 bytes.
    HeaderText<1023> header;
    header.put('[');
    header.put(body ? levelLetter(info->level) : levelLetter(kLevelFatal));
    header.put("][", 2);
    header.put(timeText);
    header.put("][", 2);
    header.putInt(static_cast<long long>(info->pid));
    header.put(", ", 2);
    header.putInt(static_cast<long long>(info->tid));
    // The star marks a record from the main thread.
    if (info->tid == info->mainTid) header.put('*');
    header.put("][", 2);
    header.put(info->tag ? info->tag : "");
    header.put("][", 2);
    header.put(file);
    header.put(", ", 2);
    header.put(func);
    header.put(", ", 2);
    header.putInt(info->line);
    header.put("][", 2);
    buf.Write(header.data(), header.length());
  }

  if (body) {
    const size_t free = buf.MaxLength() - buf.Length();
    // The bytes held back leave room for the newline: with 5,000 free the body may take 4,870. It
    // is also capped at 65,535.
    const size_t room = free > 130 ? free - 130 : 0;
    const size_t len = strnlen(body, std::min<size_t>(room, 65535));
    buf.Write(body, len);
  } else {
    static const char kNullBody[] = "error!! NULL==_logbody";
    buf.Write(kNullBody, sizeof kNullBody - 1);
  }

  // A body that already ends in a newline doesn't get a second one.
  if (buf.Length() == 0 || buf.Ptr()[buf.Length() - 1] != '\n') buf.Write("\n", 1);
}

void consoleLog(const LogRecordInfo* info, const char* text) {
  if (!info || !text) return;
  HlogConsoleSink sink = consoleSink();
  if (!sink) return;
  char func[128];
  extractFunctionName(info->funcName, func, sizeof func);
  char line[16384];
  // Text too long for the array is cut, and the closing newline is lost with it.
  std::snprintf(line, sizeof line, "[%s][%s][%s, %s, %d][%s\n", levelLetter(info->level),
                info->tag ? info->tag : "", extractFileName(info->fileName), func, info->line, text);
  sink(line);
}

}  // namespace halden::hlog
