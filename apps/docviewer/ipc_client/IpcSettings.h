// Values the viewer shares with the messenger, fixed at build time (CMake
// cache settings; the product's values are never committed): the default
// channel name (13 characters, letters framed by underscores), which is also
// the default password of the payload encryption and the tag the add-on
// passes to the exports, and the salt and vector of that encryption.
#pragma once

#include <string>

namespace docviewer {

const std::string& defaultChannelName();
const std::string& ipcSalt();
const std::string& ipcInitVector();

}  // namespace docviewer
