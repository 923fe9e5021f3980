// What the launcher asks of the system: the messenger's windows, the launch
// message, and the start of the messenger's program.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace launcher {

using WindowId = uint32_t;

class LauncherPlatform {
 public:
  virtual ~LauncherPlatform() = default;

  // A top-level window of the class, of any process; 0 when there is none.
  virtual WindowId findWindow(std::string_view className) = 0;
  // Sends WM_COPYDATA and waits for the window at most `limitMs`; false when
  // it was not handled in time or could not be delivered.
  virtual bool sendCopyData(WindowId window, uint64_t wParam, uint64_t tag, const std::string& bytes,
                            uint32_t limitMs) = 0;
  virtual bool bringWindowToTop(WindowId window) = 0;
  // Starts the program `name` found beside the launcher's own executable (and
  // nowhere else) with the arguments, without waiting for it. False, after
  // reporting why, when it is missing or could not be started.
  virtual bool startProgramBeside(std::string_view name, const std::vector<std::string>& arguments) = 0;
  // One line for the user (standard error).
  virtual void report(const std::string& line) = 0;
};

}  // namespace launcher
