// The viewer program as its end-to-end tests run it: where it is, how it
// ended, its log read back with the log's independent reader, the records of
// its windows under the runtime folder and the frames its windows present.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/window/SurfaceReader.h"
#include "support/testing/ChildProcess.h"
#include "support/testing/RunProcess.h"

namespace docviewer::testing {

// How long a test waits for something the viewer does before it fails.
inline constexpr int kGuardMs = 30000;

// VantelPagrin in the programs' folder.
std::string viewerProgram();

std::string readFile(const std::string& path);

// The child's exit status; -1 when it did not end within the guard or died
// of a signal.
int exitStatusOf(vantel::testing::ChildProcess& child, int guardMs = kGuardMs);

// The log the viewer wrote under its work folder (<work>/VantelPagrin/*.hlog)
// as the independent reader prints it.
vantel::testing::ProcessResult readViewerLog(const std::string& workFolder);

// The reader's lines as "[LEVEL] tag:text".
std::vector<std::string> viewerLogLines(const std::string& readerOutput);

// The viewer's log lines under its work folder; none when it wrote no log
// there. A reader that fails fails the running test.
std::vector<std::string> viewerLogLinesIn(const std::string& workFolder);

// A window's record under the runtime folder (<rt>/windows/<id>.info), read
// as it stands on disk: also one its owner left behind.
struct WindowRecord {
  uint32_t id = 0;
  std::string className, title;
  long pid = 0;
};

// The folder of the window records and sockets, made as the platform makes
// it when no window was made yet, so that a test can watch it.
std::string windowsFolder();

std::vector<WindowRecord> windowRecords(const std::string& runtimeFolder);
std::optional<WindowRecord> windowRecord(const std::string& runtimeFolder, uint32_t id);

// The ids of the window records that process `pid` has under the runtime
// folder now.
std::vector<uint32_t> windowIdsOf(const std::string& runtimeFolder, long pid);

// What the given windows left behind: for each, its surface in the
// shared-memory folder and its record, one text per file that stands.
std::vector<std::string> leftoversOf(const std::string& runtimeFolder, const std::vector<uint32_t>& ids);

// The window's surface once it has presented a frame; nothing when none came
// within the guard. A frame changes shared memory only, of which no notice
// comes: the surface is looked at every few milliseconds.
std::optional<platform::window::SurfaceSnapshot> firstFrame(uint32_t window, int guardMs = kGuardMs);

}  // namespace docviewer::testing
