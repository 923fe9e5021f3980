// The running program's own file and the programs that lie beside it. A
// Windows program name "X.exe" stands for the program file "X" in the folder
// of the program that asks (or a given folder), never one found on PATH or in
// the current folder, so a program of that name planted elsewhere never runs.
#pragma once

#include <string>
#include <string_view>

namespace platform::process {

// The absolute path of the running program (what /proc/self/exe names, links
// resolved); empty when it cannot be read.
std::string executablePath();
// Its folder, without a trailing '/'; empty when the path cannot be read.
std::string executableFolder();

// The file name a program name stands for: "X.exe" (the suffix in any case)
// is "X"; a name without the suffix stays as it is.
std::string programFileName(std::string_view name);

// The path of the program `name` in `folder` when a regular file of that name
// lies there and may be executed; empty otherwise. A name that holds a '/'
// (or is empty, "." or "..") names no program of the folder and gives empty.
std::string findProgramIn(const std::string& folder, std::string_view name);
// The same in the running program's own folder.
std::string findProgramBesideExecutable(std::string_view name);

}  // namespace platform::process
