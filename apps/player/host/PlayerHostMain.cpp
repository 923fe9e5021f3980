#include "apps/player/host/PlayerHostMain.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "apps/player/events/PlayerCallback.h"
#include "apps/player/host/MediaMgrImageService.h"
#include "apps/player/host/PlayerIpc.h"
#include "apps/player/host/PlayerMgr.h"
#include "apps/player/host/WindowMessageNotices.h"
#include "platform/window/WindowMessages.h"
#include "base/cmdline/CommandLine.h"
#include "base/loop/ExitManager.h"
#include "base/processlog/ProcessLog.h"
#include "crashreport/HnBugReport.h"
#include "crashreport/UinHandler.h"
#include "media/api/IRkPlayerListeners.h"
#include "platform/fileversion/FileVersionInfo.h"
#include "support/TextConv.h"

namespace player_host {

namespace {

constexpr const char* kTag = "PlayerMain";
constexpr const char16_t* kDisplayName = u"Vantel Player";

#define PLAYER_MAIN_LOG(level, ...) writeProcessLog(level, __FILE__, __LINE__, "wWinMain", kTag, __VA_ARGS__)

// Decimal text as the C library reads it: leading blanks and sign, stops at
// the first non-digit, 0 without digits; clamped to int.
int decimalValue(const std::string& text) {
  errno = 0;
  const long long v = std::strtoll(text.c_str(), nullptr, 10);
  return static_cast<int>(std::clamp<long long>(v, INT_MIN, INT_MAX));
}

// The program's own path, as GetModuleFileNameW gives it (at most 260 units).
std::u16string executablePath() {
  char buf[4096];
  const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return {};
  std::u16string path = support::utf8ToUtf16(std::string(buf, static_cast<size_t>(n)));
  return path.size() < 260 ? path : std::u16string();
}

// The crash reporter's older installation, with the version read from the
// program's own file (all 0 without a version record).
void installCrashReporter() {
  const std::u16string exe = executablePath();
  const platform::fileversion::FileVersion v = platform::fileversion::fileVersionOf(exe);
  const auto word1 = static_cast<uint16_t>(v.major * 10 + v.minor);
  const uint16_t word2 = v.third;
  const uint32_t dword = v.fourth;
  PLAYER_MAIN_LOG(2, "file version words %d, %d, dword %d", LogArg::fromInt32(word1), LogArg::fromInt32(word2),
                  LogArg::fromUInt32(dword));
  const auto noCallback = reinterpret_cast<HnBugReport::DumpCallback>(static_cast<uintptr_t>(-1));
  HnBugReport::InitBugReportEx(u"VantelPlayer", kDisplayName, exe.c_str(), u"", u"", word1, word2, dword, 1, 1, 2052, 0,
                               noCallback, 0);
  HnBugReport::SetBugReportFlag(8);  // needs the block InitBugReportEx has just created
  HnBugReport::pfPreBugReport = preBugReportHook;
}

// A full notice queue or a lost window connection, in the program's log.
void logWindowMessageProblem(const char* line) {
  writeProcessLog(4, __FILE__, __LINE__, "PostMessage", "WindowMessages", "%s", LogArg::fromString(line));
}

}  // namespace

int playerHostMain(int argc, char** argv, const PlayerHostParts& parts) {
  // 1. Switches.
  base::CommandLine::Init(argc, argv);
  const base::CommandLine& cl = *base::CommandLine::ForCurrentProcess();

  // 2. Process log. A folder where no log can be written is no reason to
  // leave the messenger alone: start-up goes on without a log.
  std::string logProblem;
  if (!openProcessLog(cl.GetSwitchValue("hlog_prefix"), cl.GetSwitchValue("hlog_path"), &logProblem))
    std::fprintf(stderr, "VantelPlayer: log init failed, not logging: %s\n", logProblem.c_str());
  PLAYER_MAIN_LOG(2, "log init OK.");

  // 3. Crash reporter.
  installCrashReporter();
  PLAYER_MAIN_LOG(2, "initBugReport OK.");

  // 4. The exit manager ends the connection on every return below.
  base::ExitManager exitManager;

  // 5. Media SDK.
  // The manager and what it and the connection use live until the process
  // ends: RPC threads may reach them up to the last moment.
  // Players are made on the UI loop, after the connection exists.
  static auto* events = new RpcPlayerEvents(
      parts.makeListener ? parts.makeListener : [](int32_t playerId) -> std::unique_ptr<IRkPlayerListener> {
        return std::make_unique<player::PlayerCallback>(playerId, *PlayerIpc::instance());
      });
  static auto* players = new PlayerMgr(parts.sdk, *events);
  // Frame-mode players tell the messenger's window where each frame lies.
  static auto* frameNotices = new WindowMessageNotices;
  players->setFrameNotices(frameNotices);
  platform::window::setMessageLogSink(&logWindowMessageProblem);
  if (players->init() != 1 && players->init() != 1) {
    PLAYER_MAIN_LOG(4, "PlayerMgr init faild.");
    return -1;
  }
  PLAYER_MAIN_LOG(2, "PlayerMgr init OK.");

  // 6, 7. Whom to connect to: a present --vantel_pid wins, even empty.
  const std::string parentPid =
      cl.HasSwitch("vantel_pid") ? cl.GetSwitchValue("vantel_pid") : cl.GetSwitchValue("vantal_pid");
  const std::string processName = cl.GetSwitchValue("process_name");
  const int rpcTimeout = decimalValue(cl.GetSwitchValue("rpc_timeout"));
  PLAYER_MAIN_LOG(2, "connecting. parentPid=%s, processName=%s, rpcTimeout=%d", LogArg::fromString(parentPid.c_str()),
                  LogArg::fromString(processName.c_str()), LogArg::fromInt32(rpcTimeout));

  // 8. RPC.
  static ImageService* images = parts.makeImageService ? parts.makeImageService().release() : new MediaMgrImageService;
  PlayerIpc* ipc = PlayerIpc::createInstance(*players, *images);
  ipc->createUiLoop();
  const rpc::InitResult r = ipc->connect(rpcTimeout, parentPid, processName);
  if (r.errCode != 0) {
    PLAYER_MAIN_LOG(4, "playerIpc init faild. errCode=%d, errMsg=%s", LogArg::fromInt32(r.errCode),
                    LogArg::fromString(r.errMsg.c_str()));
    return -1;
  }
  PLAYER_MAIN_LOG(2, "playerIpc init OK.");
  PLAYER_MAIN_LOG(2, "rpc timeout=%d ms", LogArg::fromInt32(ipc->blockingWaitMs()));

  // 9. The UI loop, until the process ends (usually by the messenger's loss).
  PLAYER_MAIN_LOG(2, "start main loop.");
  ipc->runUiLoop();
  PLAYER_MAIN_LOG(2, "end main loop.");
  HnBugReport::UninitBugReport();
  return 0;
}

}  // namespace player_host

#undef PLAYER_MAIN_LOG
