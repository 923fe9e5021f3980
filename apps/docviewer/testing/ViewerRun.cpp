/*
 * Looks at a viewer process from outside: its exit status, its log, its window records and its
 * frames. The log goes through a separate Python reader whose output is cut down to comparable
 * lines. Window records are files parsed by one shared function, and the ids they give lead on to
 * leftoversOf and firstFrame. Only exitStatusOf and firstFrame take a guard time; the file readers
 * report what is on disk at that moment.
 */
#include "apps/docviewer/testing/ViewerRun.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include "platform/runtime/RuntimeDir.h"
#include "platform/window/Window.h"

namespace docviewer::testing {

using vantel::testing::ChildProcess;

std::string viewerProgram() {
  const char* dir = std::getenv("VANTEL_BIN_DIR");
  return std::string(dir ? dir : ".") + "/VantelPagrin";
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

int exitStatusOf(ChildProcess& child, int guardMs) {
  const auto status = child.wait(guardMs);
  // Real exit statuses are not negative, so -1 cannot be mistaken for one.
  if (!status || !WIFEXITED(*status)) return -1;
  return WEXITSTATUS(*status);
}

vantel::testing::ProcessResult readViewerLog(const std::string& workFolder) {
  std::string file;
  std::error_code error;
  // The error_code overloads keep a missing folder from throwing; the name then stays empty and
  // the reader runs with it. With several logs, the last one listed is taken, and directory order
  // is unspecified.
  for (std::filesystem::directory_iterator it(workFolder + "/VantelPagrin", error), end; !error && it != end;
       it.increment(error))
    if (it->path().extension() == ".hlog") file = it->path().string();
  return vantel::testing::runProcess({"/usr/bin/python3", HLOG_READER_SCRIPT, file});
}

std::vector<std::string> viewerLogLines(const std::string& readerOutput) {
  std::vector<std::string> lines;
  std::istringstream in(readerOutput);
  for (std::string line; std::getline(in, line);) {
    // For "x][[INFO](12) Tag:hi" the mark is at 1, the level ends at 8 and ") " is at 12, so the
    // result is "[INFO] Tag:hi". Lines lacking any of these marks are dropped.
    const size_t header = line.find("][[");
    if (header == std::string::npos) continue;
    const size_t levelEnd = line.find(']', header + 3);
    const size_t close = line.find(") ", header);
    if (levelEnd != std::string::npos && close != std::string::npos)
      lines.push_back(line.substr(header + 2, levelEnd - header - 1) + line.substr(close + 1));
  }
  return lines;
}

std::vector<std::string> viewerLogLinesIn(const std::string& workFolder) {
  // Tells "no log written" from a failing reader, which would otherwise fail the test here.
  if (!std::filesystem::exists(workFolder + "/VantelPagrin")) return {};
  const vantel::testing::ProcessResult r = readViewerLog(workFolder);
  EXPECT_EQ(r.status, 0) << r.describe();
  return viewerLogLines(r.out);
}

namespace {

WindowRecord parseRecord(uint32_t id, const std::string& text) {
  WindowRecord record;
  record.id = id;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    // rfind from position 0 matches only at the start of the line, so "class=" inside a title is
    // not taken for the key. Absent keys leave the defaults.
    if (line.rfind("class=", 0) == 0) record.className = line.substr(6);
    if (line.rfind("title=", 0) == 0) record.title = line.substr(6);
    if (line.rfind("pid=", 0) == 0) record.pid = std::atol(line.c_str() + 4);
  }
  return record;
}

}  // namespace

std::string windowsFolder() { return platform::runtime::kindDir("windows"); }

std::vector<WindowRecord> windowRecords(const std::string& runtimeFolder) {
  std::vector<WindowRecord> out;
  std::error_code error;
  for (std::filesystem::directory_iterator it(runtimeFolder + "/windows", error), end; !error && it != end;
       it.increment(error)) {
    if (it->path().extension() != ".info") continue;
    // The stem is the id, as in 12.info for window 12; stoul throws on a stem that does not start
    // with a number. A record removed after it was listed reads as empty text and gets pid 0.
    const auto id = static_cast<uint32_t>(std::stoul(it->path().stem().string()));
    out.push_back(parseRecord(id, readFile(it->path().string())));
  }
  return out;
}

std::vector<uint32_t> windowIdsOf(const std::string& runtimeFolder, long pid) {
  std::vector<uint32_t> ids;
  for (const WindowRecord& record : windowRecords(runtimeFolder))
    if (record.pid == pid) ids.push_back(record.id);
  return ids;
}

std::vector<std::string> leftoversOf(const std::string& runtimeFolder, const std::vector<uint32_t>& ids) {
  std::vector<std::string> left;
  for (const uint32_t id : ids) {
    // No slash is added after /dev/shm, so the surface name must bring its own. Take the ids while
    // the records still stand, since windowIdsOf finds them only there.
    for (const std::string& path :
         {"/dev/shm" + platform::window::surfaceName(id), runtimeFolder + "/windows/" + std::to_string(id) + ".info"})
      if (std::filesystem::exists(path)) left.push_back(path);
  }
  return left;
}

std::optional<WindowRecord> windowRecord(const std::string& runtimeFolder, uint32_t id) {
  const std::string path = runtimeFolder + "/windows/" + std::to_string(id) + ".info";
  // Needed because readFile returns empty text for a missing file, which would pass as a record
  // with pid 0.
  if (!std::filesystem::exists(path)) return std::nullopt;
  return parseRecord(id, readFile(path));
}

std::optional<platform::window::SurfaceSnapshot> firstFrame(uint32_t window, int guardMs) {
  const long long end = ChildProcess::nowMs() + guardMs;
  for (;;) {
    auto surface = platform::window::readSurface(window);
    // A surface can exist before anything is drawn, so its counter must have moved past 0. The
    // deadline is tested after the look, so even a guard of 0 looks once.
    if (surface && surface->frameCounter > 0) return surface;
    if (ChildProcess::nowMs() > end) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace docviewer::testing
