// The launcher's command line and the app id it carries.
#pragma once

#include <string>
#include <string_view>

namespace launcher {

// The command line as the program's entry receives it on Windows: the
// arguments after the program's name, joined by single blanks.
std::string joinCommandLine(int argc, const char* const* argv);

// The app id: the text after the first "-launch_appid=" (case counts; found
// anywhere in the line) up to the next blank or the end of the line. Empty
// when the switch is missing or nothing follows it.
std::string appIdFromCommandLine(std::string_view commandLine);

}  // namespace launcher
