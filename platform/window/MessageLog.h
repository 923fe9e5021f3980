// Reports of the window-message code (set with setMessageLogSink). Internal.
#pragma once

#include <string>

namespace platform::window {

void logMessageProblem(const std::string& line);

}  // namespace platform::window
