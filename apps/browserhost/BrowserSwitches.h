// The browser host's switches, read from the process's own command line, and
// where its process log goes.
#pragma once

#include <string>

namespace base {
class CommandLine;
}

namespace browserhost {

struct BrowserSwitches {
  // Handed to the engine's initialisation.
  std::string localeName;
  std::u16string subUa;
  std::u16string resPath;
  std::u16string localePath;
  std::u16string logPath;
  bool isStoreVersion = false;  // present, whatever its value
  bool enableDebug = false;     // present, whatever its value
  // The process log.
  std::string hlogPath;
  std::string hlogPrefix;
  // The connection: a present --vantel_pid wins (even empty) over --vantal_pid.
  std::string parentPid;
  std::string processName;
  int rpcTimeout = 0;  // ms; 0 lets the connection use its default
};

// Narrow texts are plain ASCII or read as empty; wide texts are the UTF-8
// command line as UTF-16; --rpc_timeout is read as C's atoi reads it.
BrowserSwitches readBrowserSwitches(const base::CommandLine& cl);

// The process log's folder: `hlogPath`, else the user's data folder +
// "/Hollund/Vantel/log/corvane", else a folder of the user's under the
// temporary folder.
std::string browserLogFolder(const std::string& hlogPath);

// The log's file-name prefix: `hlogPrefix`, or "corvane" when it is empty.
std::string browserLogPrefix(const std::string& hlogPrefix);

}  // namespace browserhost
