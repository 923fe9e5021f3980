// sdk_play [--format=bgr24|bgra] [--frames=FILE] [--players=N]
//          [--release-in=prepared|completion|frame:K] MEDIA
// Sets the SDK up as a host does (log lines to standard error, players in this
// process), plays MEDIA on N players at once and prints each callback as it is
// delivered. FILE gets each frame's visible bytes (FILE.<i> per player when N > 1).
// Exit 0 when every player finished and was destroyed, 1 on an OnError or a
// failed set-up, 2 on bad arguments.
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <condition_variable>
#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "media/api/IRkMediaAssetFactory.h"
#include "media/api/IRkOptionalParam.h"
#include "media/api/IRkPlayer.h"
#include "media/api/IRkPlayerFactory.h"
#include "media/api/IRkPlayerManager.h"
#include "media/api/IRkUrlMediaAsset.h"
#include "media/api/RkLorvexEntryPoints.h"
#include "media/api/RkParamBuilders.h"
#include "media/common/RkLog.h"
#include "platform/window/Window.h"
#include "support/TextConv.h"
#include "tools/sdk_play/PlayerHost.h"

namespace {

constexpr int32_t kOutputFormatKey = 310;
constexpr int32_t kOption405Key = 405;
constexpr int64_t kBgr24 = 3;
constexpr int64_t kBgra = 28;
constexpr int kBadArguments = 2;
constexpr int kFailed = 1;

struct Options {
  int64_t format = kBgr24;
  std::string framesFile;
  int players = 1;
  sdk_play::ReleasePoint releasePoint;
  std::string media;
};

// The SDK's log lines, to standard error; counts the players' destructor lines.
class StderrLog final : public IRkLogCallback {
 public:
  void DoLogW(RkPlayerLogLevel level, const char16_t* line) override {
    if (!line) return;
    const std::string text = support::utf16ToUtf8(line);
    std::cerr << int(level) << ' ' << text << '\n';
    if (text.find("RkPlayer destructor!") == std::string::npos) return;
    {
      std::lock_guard lock(m_lock);
      ++m_destroyed;
    }
    m_changed.notify_all();
  }
  // A player released inside a callback ends when that callback returned:
  // waits a while for the count to reach `expected`, then answers what it is.
  int waitForDestroyed(int expected) {
    std::unique_lock lock(m_lock);
    m_changed.wait_for(lock, std::chrono::seconds(60), [&] { return m_destroyed >= expected; });
    return m_destroyed;
  }

 private:
  std::mutex m_lock;
  std::condition_variable m_changed;
  int m_destroyed = 0;
};

bool parseNumber(std::string_view text, int64_t& value) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size();
}

bool parseArguments(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    const auto value = [&](std::string_view name) -> std::optional<std::string_view> {
      if (argument.substr(0, name.size()) != name) return std::nullopt;
      return argument.substr(name.size());
    };
    if (auto format = value("--format=")) {
      if (*format == "bgr24")
        options.format = kBgr24;
      else if (*format == "bgra")
        options.format = kBgra;
      else
        return false;
    } else if (auto frames = value("--frames=")) {
      if (frames->empty()) return false;
      options.framesFile = std::string(*frames);
    } else if (auto players = value("--players=")) {
      int64_t count = 0;
      if (!parseNumber(*players, count) || count < 1 || count > 64) return false;
      options.players = int(count);
    } else if (auto point = value("--release-in=")) {
      using Point = sdk_play::ReleasePoint;
      if (*point == "prepared")
        options.releasePoint.kind = Point::kPrepared;
      else if (*point == "completion")
        options.releasePoint.kind = Point::kCompletion;
      else if (point->substr(0, 6) == "frame:" && parseNumber(point->substr(6), options.releasePoint.frame) &&
               options.releasePoint.frame >= 1)
        options.releasePoint.kind = Point::kFrame;
      else
        return false;
    } else if (argument.substr(0, 2) == "--" || !options.media.empty()) {
      return false;
    } else {
      options.media = std::string(argument);
    }
  }
  return !options.media.empty();
}

void setUpSdk(StderrLog& log) {
  IRkPlayerManager* manager = RkGetRkPlayerManager();
  manager->SetLogCallback(&log);
  manager->SetLogLevel(RK_PLAYER_LOG_LEVEL_DEBUG);
  RkPlayerRunModeParams runMode;
  runMode.runMode = 0;
  manager->SetPlayerRunModeParams(&runMode);
  manager->InitLorviPlayer(u"sdk_play", 0);
}

void setOption(IRkPlayer* player, int32_t key, int64_t value) {
  IRkOptionalParam* param = RkBuildLongParam(key, value);
  if (!param) return;
  player->SetPlayerOptionalParam(param);
  param->Release();
}

// Gives a player its window, options, listeners and MEDIA; false when the SDK refused.
bool setUpPlayer(IRkPlayer* player, sdk_play::PlayerHost& host, platform::window::WindowId window,
                 const Options& options) {
  player->SetWindow(reinterpret_cast<void*>(static_cast<uintptr_t>(window)));
  setOption(player, kOutputFormatKey, options.format);
  setOption(player, kOption405Key, -1);
  player->SetPlayerListener(&host);
  player->SetVideoFrameOutListener(&host);
  IRkUrlMediaAsset* asset = RkGetAssetFactory()->CreateUrlMediaAsset(support::utf8ToUtf16(options.media).c_str());
  if (!asset) return false;
  const int32_t result = player->SetDataSource(asset);
  asset->Release();
  if (result != RK_PLAYER_OK) {
    std::cerr << "sdk_play: SetDataSource answered " << result << '\n';
    return false;
  }
  player->PrepareAsync();
  return true;
}

std::string framesFileOf(const Options& options, int index) {
  if (options.players == 1) return options.framesFile;
  return options.framesFile + "." + std::to_string(index);
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!parseArguments(argc, argv, options)) {
    std::cerr << "usage: sdk_play [--format=bgr24|bgra] [--frames=FILE] [--players=N]\n"
                 "                [--release-in=prepared|completion|frame:K] MEDIA\n";
    return kBadArguments;
  }
  // The SDK may still log after main returned: a player's end after its
  // destructor line, releases the library's teardown waits for at exit.
  // Taking the sink back would not wait for a line in progress, so the sink
  // lives as long as the process.
  static StderrLog& log = *new StderrLog;
  setUpSdk(log);

  std::vector<std::unique_ptr<sdk_play::PlayerHost>> hosts;
  std::vector<platform::window::WindowId> windows;
  bool failed = false;
  for (int i = 0; i < options.players && !failed; ++i) {
    std::FILE* frames = nullptr;
    if (!options.framesFile.empty()) {
      frames = std::fopen(framesFileOf(options, i).c_str(), "wb");
      if (!frames) {
        std::cerr << "sdk_play: cannot write " << framesFileOf(options, i) << '\n';
        failed = true;
        break;
      }
    }
    hosts.push_back(std::make_unique<sdk_play::PlayerHost>(i, options.releasePoint, frames));
    IRkPlayer* player = RkGetPlayerFactory()->CreatePlayer();
    if (!player) {
      std::cerr << "sdk_play: no player\n";
      failed = true;
      break;
    }
    hosts.back()->attach(player);
    windows.push_back(platform::window::createWindow(320, 240));
    failed = !setUpPlayer(player, *hosts.back(), windows.back(), options);
  }
  if (!failed) {
    for (auto& host : hosts) host->waitUntilFinished();
  }
  for (auto& host : hosts) host->finish();
  for (const auto& host : hosts) failed = failed || host->failed();
  if (options.releasePoint.kind == sdk_play::ReleasePoint::kAtEnd ||
      options.releasePoint.kind == sdk_play::ReleasePoint::kCompletion) {
    for (const auto& host : hosts) failed = failed || !host->completed();
  }
  for (platform::window::WindowId window : windows) platform::window::destroyWindow(window);
  const int destroyed = log.waitForDestroyed(int(hosts.size()));
  sdk_play::printLine("players destroyed=" + std::to_string(destroyed));
  if (destroyed != int(hosts.size())) failed = true;
  return failed ? kFailed : 0;
}
