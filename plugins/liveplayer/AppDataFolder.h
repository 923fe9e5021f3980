// Where the user's application data lives, and the adapter log's places in
// it. The application-data folder follows the rule of the process log's
// default folder: $XDG_DATA_HOME when it is an absolute path, else
// ~/.local/share.
#pragma once

#include <string>

namespace liveplayer {

// Empty when neither the variable nor a home folder is known.
std::string appDataFolder();
// The marker whose presence turns the adapter log on.
std::string adapterLogMarkerPath(const std::string& appData);
// The adapter log's folder, a sibling of the marker, with a final slash.
std::string adapterLogFolder(const std::string& appData);

}  // namespace liveplayer
