// sdk_play [--format=bgr24|bgra] [--frames=FILE] [--players=N]
//          [--release-in=prepared|completion|frame:K] MEDIA
//          [--queries] [--capture-at=MS [--capture-out=FILE]]
//          [--run_mode=0|1|2] [--speed=RATIO] [--av_sync=off] [--verbose | --log=FILE]
// Sets the SDK up as a host does (log lines to FILE, to standard error with
// --verbose or nowhere; players in this
// process), plays MEDIA on N players at once and prints each callback as it is
// delivered. FILE gets each frame's visible bytes (FILE.<i> per player when N > 1).
// --queries prints the player's duration, size and state once it is prepared,
// before Start; --capture-at pauses at the first frame at or past MS, takes a
// snapshot (its bytes to the --capture-out FILE, .<i> as above) and starts again.
// --speed gives each player that play speed ratio before it prepares.
// --av_sync=off turns the players' audio-video sync off: every decoded frame is
// shown as soon as it is decoded, none is dropped for being late, so a test
// can count them whatever the machine's load.
// After an OnError one line on standard error names MEDIA and, for a local
// file that cannot be read, the reason. Every write of FILE, the snapshot and
// the log is checked; one that fails names the file and the reason. FILE is
// opened by the first frame and, when it is a regular file, replaced only by
// a run that ends well (OutputFile.h): a failed run leaves it as it was.
// Exit 0 when every player finished and was destroyed, 1 on an OnError, a
// failed set-up, a file that could not be written or a snapshot not taken, 2
// on bad arguments.
#include <sys/stat.h>

#include <charconv>
#include <cmath>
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

#include "base/cmdline/ProgramUsage.h"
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
#include "support/FileProblem.h"
#include "tools/sdk_play/OutputFile.h"
#include "tools/sdk_play/PlayerHost.h"
#include "tools/sdk_play/QueryCapture.h"
#include "tools/sdk_play/RunMode.h"

namespace {

constexpr int32_t kOutputFormatKey = 310;
constexpr int32_t kEnableAVSyncKey = 400;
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
  sdk_play::QueryCaptureOptions checks;
  int runMode = 0;  // RunMode.h
  bool verbose = false;
  std::string logFile;
  float speed = 0;  // 0: the player's own
  bool avSync = true;
};

// The SDK's log lines, to a log file, to standard error (--verbose) or
// nowhere; counts the players' destructor lines either way.
class StderrLog final : public IRkLogCallback {
 public:
  // Set before the SDK starts; the sink outlives the process's last line.
  void setSink(std::ostream* sink) { m_sink = sink; }
  void setFile(sdk_play::OutputFile* file) { m_file = file; }
  void DoLogW(RkPlayerLogLevel level, const char16_t* line) override {
    if (!line) return;
    const std::string text = support::utf16ToUtf8(line);
    if (m_sink || m_file) {
      std::lock_guard lock(m_lock);
      if (m_sink) *m_sink << int(level) << ' ' << text << '\n';
      if (m_file) {
        const std::string entry = std::to_string(int(level)) + ' ' + text + '\n';
        m_file->write(entry.data(), entry.size());
      }
    }
    sdk_play::noteLogLine(text);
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
  std::ostream* m_sink = nullptr;
  sdk_play::OutputFile* m_file = nullptr;
};

bool parseNumber(std::string_view text, int64_t& value) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size();
}

// The argument refused and why, when one is.
struct Refusal {
  std::string argument;
  std::string why;
};

std::optional<Refusal> parseArguments(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    const auto refuse = [&](const char* why) { return Refusal{std::string(argument), why}; };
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
        return refuse("the format must be bgr24 or bgra");
    } else if (auto frames = value("--frames=")) {
      if (frames->empty()) return refuse("a file name is needed");
      options.framesFile = std::string(*frames);
    } else if (auto players = value("--players=")) {
      int64_t count = 0;
      if (!parseNumber(*players, count) || count < 1 || count > 64) return refuse("the player count must be 1 to 64");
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
        return refuse("the release point must be prepared, completion or frame:K with K from 1");
    } else if (argument == "--verbose") {
      options.verbose = true;
    } else if (auto file = value("--log=")) {
      if (file->empty()) return refuse("a file name is needed");
      options.logFile = std::string(*file);
    } else if (argument == "--queries") {
      options.checks.queries = true;
    } else if (auto at = value("--capture-at=")) {
      if (!parseNumber(*at, options.checks.captureAtMs) || options.checks.captureAtMs < 0)
        return refuse("the capture time must be a count of milliseconds from 0");
    } else if (auto out = value("--capture-out=")) {
      if (out->empty()) return refuse("a file name is needed");
      options.checks.captureFile = std::string(*out);
    } else if (auto mode = value("--run_mode=")) {
      int64_t runMode = 0;
      if (!parseNumber(*mode, runMode) || runMode < 0 || runMode > 2) return refuse("run mode must be 0, 1 or 2");
      options.runMode = int(runMode);
    } else if (auto speed = value("--speed=")) {
      // A finite ratio above 0: "0" would mean the player's own speed, and
      // "inf" or "nan" are no speed at all.
      float ratio = 0;
      const auto [end, error] = std::from_chars(speed->data(), speed->data() + speed->size(), ratio);
      if (error != std::errc() || end != speed->data() + speed->size() || !std::isfinite(ratio) || !(ratio > 0.0f))
        return refuse("the speed must be a finite ratio above 0");
      options.speed = ratio;
    } else if (argument == "--av_sync=off") {
      options.avSync = false;
    } else if (argument.substr(0, 2) == "--") {
      return refuse("unknown option");
    } else if (!options.media.empty()) {
      return refuse("one MEDIA only");
    } else {
      options.media = std::string(argument);
    }
  }
  // A snapshot's file without a snapshot time is a mistake.
  if (!options.checks.captureFile.empty() && options.checks.captureAtMs < 0)
    return Refusal{"--capture-out=" + options.checks.captureFile, "--capture-at is needed with it"};
  if (options.media.empty()) return Refusal{"MEDIA", "no media is given"};
  // Writing an output over MEDIA would destroy the clip while it plays.
  const auto isMedia = [&](const std::string& file) {
    struct stat output {
    }, media{};
    return ::stat(file.c_str(), &output) == 0 && ::stat(options.media.c_str(), &media) == 0 &&
           output.st_dev == media.st_dev && output.st_ino == media.st_ino;
  };
  for (int i = 0; i < options.players; ++i) {
    const std::string index = options.players > 1 ? "." + std::to_string(i) : "";
    if (!options.framesFile.empty() && isMedia(options.framesFile + index))
      return Refusal{"--frames=" + options.framesFile, "it is MEDIA itself"};
    if (!options.checks.captureFile.empty() && isMedia(options.checks.captureFile + index))
      return Refusal{"--capture-out=" + options.checks.captureFile, "it is MEDIA itself"};
  }
  if (!options.logFile.empty() && isMedia(options.logFile))
    return Refusal{"--log=" + options.logFile, "it is MEDIA itself"};
  return std::nullopt;
}

void setUpSdk(StderrLog& log, int runModeValue) {
  IRkPlayerManager* manager = RkGetRkPlayerManager();
  manager->SetLogCallback(&log);
  manager->SetLogLevel(RK_PLAYER_LOG_LEVEL_DEBUG);
  const RkPlayerRunModeParams runMode = sdk_play::runModeParams(runModeValue);
  manager->SetPlayerRunModeParams(&runMode);
  manager->InitLorviPlayer(u"sdk_play", 0);
}

void setParam(IRkPlayer* player, IRkOptionalParam* param) {
  if (!param) return;
  player->SetPlayerOptionalParam(param);
  param->Release();
}

void setOption(IRkPlayer* player, int32_t key, int64_t value) { setParam(player, RkBuildLongParam(key, value)); }

// Gives a player its window, options, listeners and MEDIA; false when the SDK refused.
bool setUpPlayer(IRkPlayer* player, sdk_play::PlayerHost& host, platform::window::WindowId window,
                 const Options& options) {
  player->SetWindow(reinterpret_cast<void*>(static_cast<uintptr_t>(window)));
  setOption(player, kOutputFormatKey, options.format);
  setOption(player, kOption405Key, -1);
  if (!options.avSync) setParam(player, RkBuildBoolParam(kEnableAVSyncKey, false));
  player->SetPlayerListener(&host);
  player->SetVideoFrameOutListener(&host);
  if (host.queryCapture()) player->SetCaptureVideoListener(host.queryCapture());
  IRkUrlMediaAsset* asset = RkGetAssetFactory()->CreateUrlMediaAsset(support::utf8ToUtf16(options.media).c_str());
  if (!asset) return false;
  const int32_t result = player->SetDataSource(asset);
  asset->Release();
  if (result != RK_PLAYER_OK) {
    std::cerr << "sdk_play: SetDataSource answered " << result << '\n';
    return false;
  }
  if (options.speed > 0) player->SetPlaySpeedRatio(options.speed);
  player->PrepareAsync();
  return true;
}

// One line on standard error that names MEDIA and says, where it can, why
// the player failed: the code alone tells a user nothing.
void explainError(const std::string& media, int32_t code) {
  const std::string problem = support::localFileProblem(media);
  if (!problem.empty()) {
    std::cerr << "sdk_play: cannot play " << media << ": " << problem << " (error " << code << ")\n";
  } else {
    std::cerr << "sdk_play: cannot play " << media << " (error " << code
              << "; --verbose or --log=FILE shows the SDK's reason)\n";
  }
}

std::string framesFileOf(const Options& options, int index) {
  if (options.players == 1) return options.framesFile;
  return options.framesFile + "." + std::to_string(index);
}

}  // namespace

int main(int argc, char** argv) {
  const base::ProgramUsage usage(
      "sdk_play",
      "usage: sdk_play [--format=bgr24|bgra] [--frames=FILE] [--players=N]\n"
      "                [--release-in=prepared|completion|frame:K] MEDIA\n"
      "                [--queries] [--capture-at=MS [--capture-out=FILE]]\n"
      "                [--run_mode=0|1|2] [--speed=RATIO] [--av_sync=off] [--verbose | --log=FILE]\n"
      "Plays MEDIA on N players and prints each callback as it is delivered. Exit 0 when every\n"
      "player finished and was destroyed, 1 on an OnError, a failed set-up, a file that could not be\n"
      "written or a snapshot that no frame reached, 2 on bad arguments.\n"
      "The SDK's log lines go to FILE with --log, to standard error with --verbose, else nowhere.\n"
      "The --frames file is opened by the first frame; a run that fails leaves it as it was.\n");
  if (base::ProgramUsage::asksForHelp(argc, argv)) return usage.help();
  Options options;
  if (const auto refused = parseArguments(argc, argv, options))
    return usage.refuse(refused->argument, refused->why, kBadArguments);
  // The SDK may still log after main returned: a player's end after its
  // destructor line, releases the library's teardown waits for at exit.
  // Taking the sink back would not wait for a line in progress, so the sink
  // lives as long as the process.
  static StderrLog& log = *new StderrLog;
  // Lives as long as the process, as the sink above; every write checked.
  static sdk_play::OutputFile* logFile = nullptr;
  if (!options.logFile.empty()) {
    logFile = new sdk_play::OutputFile(options.logFile, sdk_play::OutputFile::Mode::kInPlace);
    if (!logFile->open()) return usage.refuse("--log=" + options.logFile, logFile->problem(), kBadArguments);
    log.setFile(logFile);
  } else if (options.verbose) {
    log.setSink(&std::cerr);
  }
  setUpSdk(log, options.runMode);
  if (!sdk_play::launchHost(options.runMode)) return kFailed;

  std::vector<std::unique_ptr<sdk_play::PlayerHost>> hosts;
  std::vector<platform::window::WindowId> windows;
  bool failed = false;
  for (int i = 0; i < options.players && !failed; ++i) {
    // Opened by the first frame: a clip that cannot be played leaves the file as it was.
    std::unique_ptr<sdk_play::OutputFile> frames;
    if (!options.framesFile.empty())
      frames = std::make_unique<sdk_play::OutputFile>(framesFileOf(options, i), sdk_play::OutputFile::Mode::kReplacing);
    hosts.push_back(std::make_unique<sdk_play::PlayerHost>(i, options.releasePoint, std::move(frames)));
    if (options.checks.queries || options.checks.captureAtMs >= 0) {
      sdk_play::QueryCaptureOptions checks = options.checks;
      if (!checks.captureFile.empty() && options.players > 1) checks.captureFile += "." + std::to_string(i);
      const std::string prefix = "player " + std::to_string(i) + ": ";
      hosts.back()->setQueryCapture(std::make_unique<sdk_play::QueryCapture>(
          checks, [prefix](const std::string& line) { sdk_play::printLine(prefix + line); }));
    }
    IRkPlayer* player = RkGetPlayerFactory()->CreatePlayer();
    if (!player) {
      std::cerr << "sdk_play: no player\n";
      failed = true;
      break;
    }
    hosts.back()->attach(player);
    try {
      windows.push_back(platform::window::createWindow(320, 240));
    } catch (const platform::window::WindowError& error) {
      // Its surface is shared memory, which a full /dev/shm or a file size
      // limit refuses.
      std::cerr << "sdk_play: cannot make the player's window: " << error.what() << '\n';
      failed = true;
      break;
    }
    failed = !setUpPlayer(player, *hosts.back(), windows.back(), options);
  }
  if (!failed) {
    for (auto& host : hosts) host->waitUntilFinished();
  }
  for (auto& host : hosts) host->finish();
  for (const auto& host : hosts) failed = failed || host->failed();
  for (const auto& host : hosts) {
    if (const auto code = host->errorCode()) {
      explainError(options.media, *code);
      break;
    }
  }
  if (options.releasePoint.kind == sdk_play::ReleasePoint::kAtEnd ||
      options.releasePoint.kind == sdk_play::ReleasePoint::kCompletion) {
    for (const auto& host : hosts) failed = failed || !host->completed();
  }
  for (platform::window::WindowId window : windows) platform::window::destroyWindow(window);
  // In run modes 1 and 2 the player that launched the host is destroyed too.
  const int launchPlayers = options.runMode != 0 ? 1 : 0;
  const int destroyed = log.waitForDestroyed(int(hosts.size()) + launchPlayers) - launchPlayers;
  sdk_play::printLine("players destroyed=" + std::to_string(destroyed));
  if (destroyed != int(hosts.size())) failed = true;
  // Frames of a run that failed are dropped: the user's files stay as they were.
  const bool keepFrames = !failed;
  for (const auto& host : hosts) failed = !host->settleFrames(keepFrames) || failed;
  if (logFile && logFile->failed()) {
    std::cerr << "sdk_play: " << logFile->problem() << '\n';
    failed = true;
  }
  if (!sdk_play::outputWritten()) failed = true;
  return failed ? kFailed : 0;
}
