#include "base/log/LogFormatter.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "base/log/LogCore.h"
#include "base/log/PtrBuffer.h"

namespace halden::hlog {

namespace {

const char* const kLevelLetters[] = {"V", "D", "I", "W", "E", "F"};

// Unguarded by design: these only feed a diagnostic line.
int g_errorCount = 0;
size_t g_errorLength = 0;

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
  if (buf.MaxLength() <= buf.Length() + 5 * 1024) {
    ++g_errorCount;
    g_errorLength = body ? strnlen(body, 1024 * 1024) : 0;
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
    if (info->time.sec != 0) {
      const time_t sec = static_cast<time_t>(info->time.sec);
      tm local{};
      localtime_r(&sec, &local);
      const double zoneHours = static_cast<double>(-timezone) / 3600.0;
      std::snprintf(timeText, sizeof timeText, "%d-%02d-%02d +%.1f %02d:%02d:%02d.%.3d",
                    1900 + local.tm_year, 1 + local.tm_mon, local.tm_mday, zoneHours, local.tm_hour,
                    local.tm_min, local.tm_sec, info->time.usec / 1000);
    }
    char header[1024];
    int n = std::snprintf(header, sizeof header, "[%s][%s][%lld, %lld%s][%s][%s, %s, %d][",
                          body ? levelLetter(info->level) : levelLetter(kLevelFatal), timeText,
                          static_cast<long long>(info->pid), static_cast<long long>(info->tid),
                          info->tid == info->mainTid ? "*" : "", info->tag ? info->tag : "", file, func,
                          info->line);
    if (n > 0) buf.Write(header, std::min<size_t>(static_cast<size_t>(n), sizeof header - 1));
  }

  if (body) {
    const size_t free = buf.MaxLength() - buf.Length();
    const size_t room = free > 130 ? free - 130 : 0;
    const size_t len = strnlen(body, std::min<size_t>(room, 65535));
    buf.Write(body, len);
  } else {
    static const char kNullBody[] = "error!! NULL==_logbody";
    buf.Write(kNullBody, sizeof kNullBody - 1);
  }

  if (buf.Length() == 0 || buf.Ptr()[buf.Length() - 1] != '\n') buf.Write("\n", 1);
}

void consoleLog(const LogRecordInfo* info, const char* text) {
  if (!info || !text) return;
  HlogConsoleSink sink = consoleSink();
  if (!sink) return;
  char func[128];
  extractFunctionName(info->funcName, func, sizeof func);
  char line[16384];
  std::snprintf(line, sizeof line, "[%s][%s][%s, %s, %d][%s\n", levelLetter(info->level),
                info->tag ? info->tag : "", extractFileName(info->fileName), func, info->line, text);
  sink(line);
}

}  // namespace halden::hlog
