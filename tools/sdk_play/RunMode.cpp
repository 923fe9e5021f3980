/*
 * Points the SDK at the player host program and learns from its log whether that host launched.
 * launchHost creates and drops a first player, then sleeps until noteLogLine, fed by the log
 * callback, stores the parsed result. The log callback and run-mode record must therefore be set
 * before launchHost runs.
 */
#include "tools/sdk_play/RunMode.h"

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>

#include "media/api/IRkPlayer.h"
#include "media/api/IRkPlayerFactory.h"
#include "media/api/IRkPlayerManager.h"
#include "media/api/RkLorvexEntryPoints.h"
#include "support/TextConv.h"
#include "tools/sdk_play/PlayerHost.h"

namespace {

// The process manager's line at the end of a launch.
constexpr char kLaunchLine[] = "Subprocess launch result: ";

std::mutex launchMutex;
std::condition_variable launchSeen;
// Stays set once parsed, so a result logged before the wait begins is not lost.
std::optional<int> launchResult;

std::string childProgram() {
  std::string path(4096, '\0');
  const ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size());
  if (length <= 0) return "mp_child";
  // readlink adds no terminator; its count gives the length. "/opt/bin/sdk_play" then yields
  // "/opt/bin/mp_child".
  path.resize(static_cast<size_t>(length));
  return path.substr(0, path.rfind('/') + 1) + "mp_child";
}

}  // namespace

namespace sdk_play {

RkPlayerRunModeParams runModeParams(int runMode) {
  // Static because params carries bare pointers into this text.
  static const std::u16string child = support::utf8ToUtf16(childProgram());
  RkPlayerRunModeParams params;
  params.runMode = runMode;
  params.hostPath1 = child.c_str();
  params.hostPath2 = child.c_str();
  params.hostLogDir = u"";
  params.hostLogZip = u"";
  return params;
}

void noteLogLine(const std::string& line) {
  const size_t at = line.find(kLaunchLine);
  if (at == std::string::npos) return;
  {
    std::lock_guard lock(launchMutex);
    // sizeof counts the terminating null, hence the minus 1.
    launchResult = std::atoi(line.c_str() + at + sizeof kLaunchLine - 1);
  }
  launchSeen.notify_all();
}

bool launchHost(int runMode) {
  if (runMode == 0) return true;
  // The SDK launches the host when it makes a player before the host is there
  // (that player plays in this process).
  IRkPlayer* first = RkGetPlayerFactory()->CreatePlayer();
  if (!first) return false;
  first->ReleasePlayer();
  first->Release();
  // Locked only now, since log lines from the calls above take this mutex too.
  std::unique_lock lock(launchMutex);
  launchSeen.wait_for(lock, std::chrono::seconds(60), [] { return launchResult.has_value(); });
  // After 60 seconds without a result, -1 counts as failure.
  const int result = launchResult.value_or(-1);
  printLine("host launched run_mode=" + std::to_string(runMode) + " result=" + std::to_string(result));
  return result == 0;
}

}  // namespace sdk_play
