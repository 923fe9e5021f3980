// Folder helpers of the add-on; the path bytes go to the system unchanged.
#pragma once

#include <string>

namespace pagrins {

bool IsDirectory(const std::string& path);
// True when the path is a folder or that one folder was just made (its
// parents are not).
bool EnsureDirectory(const std::string& path);

}  // namespace pagrins
