/*
 * Holds the build-time settings as function-local static strings, each built once at its first
 * call, even when several threads make it together.
 */
#include "apps/docviewer/ipc_client/IpcSettings.h"

namespace docviewer {

const std::string& defaultChannelName() {
  static const std::string value = DOCVIEWER_DEFAULT_CHANNEL;
  return value;
}

const std::string& ipcSalt() {
  static const std::string value = DOCVIEWER_IPC_SALT;
  return value;
}

const std::string& ipcInitVector() {
  static const std::string value = DOCVIEWER_IPC_IV;
  return value;
}

}  // namespace docviewer
