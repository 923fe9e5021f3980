/*
 * Copies the document into the cache's temp folder and starts an outside program on the copy.
 * OpenWithOtherApp builds the copy's name with OpenWithExtension, makes the copy and only then
 * looks up the program. A failed copy or start ends the run and is told to the caller through the
 * returned outcome, not by an exception from this code.
 */
#include "apps/docviewer/window/OpenWithApp.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "apps/docviewer/log/ViewerLog.h"
#include "platform/process/DetachedProcess.h"
#include "support/TextConv.h"

namespace pagrin {

namespace fs = std::filesystem;
using docviewer::WriteLog;

namespace {

// Indexed by the file-type state. OpenWithExtension lets only 1 to 7 through, so the null in slot
// 0 is never handed out.
constexpr const char* kExtensions[] = {nullptr, "pdf", "xls", "ppt", "doc", "xlsx", "pptx", "docx"};

// The open-with program: $VANTEL_OPEN_WITH as given, else xdg-open found on
// PATH (the process starter takes paths, never names to search).
std::string openWithProgram() {
  if (const char* chosen = std::getenv("VANTEL_OPEN_WITH"); chosen && *chosen) return chosen;
  const char* path = std::getenv("PATH");
  std::string folders = path && *path ? path : "/usr/local/bin:/usr/bin:/bin";
  size_t start = 0;
  // Walks the colon-separated list and skips empty entries: "/a::/b" tries /a/xdg-open, then
  // /b/xdg-open. The first executable match wins.
  while (start <= folders.size()) {
    const size_t end = folders.find(':', start);
    const std::string folder = folders.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!folder.empty()) {
      const std::string candidate = folder + "/xdg-open";
      if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return "/usr/bin/xdg-open";
}

}  // namespace

const char* OpenWithExtension(int fileTypeState) {
  return fileTypeState >= 1 && fileTypeState <= 7 ? kExtensions[fileTypeState] : "";
}

OpenWithOutcome OpenWithOtherApp(const std::u16string& cacheRoot, const std::u16string& documentPath,
                                 int fileTypeState) {
  OpenWithOutcome outcome;
  if (cacheRoot.empty()) return outcome;
  const fs::path folder = fs::path(support::utf16ToUtf8(cacheRoot)) / "temp";
  std::error_code error;
  if (!fs::is_directory(folder, error)) fs::create_directories(folder, error);
  std::string name = fs::path(support::utf16ToUtf8(documentPath)).filename().string();
  if (const std::string extension = OpenWithExtension(fileTypeState); !extension.empty()) {
    // With state 7, both "report" and "report." become "report.docx".
    if (name.empty() || name.back() != '.') name += '.';
    name += extension;
  }
  const fs::path copy = folder / name;
  // Filled in before the copy is tried, so the caller gets the path even when copying fails.
  outcome.copyPath = support::utf8ToUtf16(copy.string());

  // An error from making the folder is dropped here; if the folder is missing, the copy fails and
  // reports its own error.
  error.clear();
  outcome.copied = fs::copy_file(support::utf16ToUtf8(documentPath), copy, fs::copy_options::overwrite_existing, error);
  if (!outcome.copied) {
    outcome.error = error.value();
    if (outcome.error == ENOENT) {
      WriteLog(docviewer::kLogInfo, "PagrinWnd", "GetLastError() == 2");
      WriteLog(docviewer::kLogInfo, "PagrinWnd", "GetLastError() == %d", LogArg::fromInt32(2));
    }
    return outcome;
  }
  const auto started = platform::process::startDetached(openWithProgram(), {copy.string()});
  outcome.started = started.started;
  if (!started.started) {
    outcome.error = started.error;
    WriteLog(docviewer::kLogError, "PagrinWnd", "ShellExecute Err %d err=%d", LogArg::fromInt32(0),
             LogArg::fromInt32(started.error));
  }
  return outcome;
}

}  // namespace pagrin
