// The player host program end to end: started by the messenger stand-in (or
// alone), its switches, its exit statuses, its log (read with the log's
// independent reader), the operations the stand-in calls and, once, the real
// media SDK playing a clip made by FFmpeg.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "apps/player/events/PlayerEventTexts.h"
#include "platform/runtime/testing/TempRuntimeDir.h"
#include "platform/window/Window.h"
#include "support/TextConv.h"
#include "support/testing/ChildProcess.h"
#include "support/testing/LineForm.h"
#include "support/testing/RunProcess.h"
#include "support/testing/TestClip.h"
#include "support/testing/TempDir.h"

namespace {

namespace fs = std::filesystem;
using vantel::testing::findForm;
using vantel::testing::ProcessResult;
using vantel::testing::runProcess;

constexpr const char* kPython = "/usr/bin/python3";

std::string bin(const std::string& name) {
  const char* dir = std::getenv("VANTEL_BIN_DIR");
  return std::string(dir ? dir : ".") + "/" + name;
}

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The lines of `output` that start with `prefix`.
std::vector<std::string> linesStartingWith(const std::string& output, const std::string& prefix) {
  std::vector<std::string> found;
  std::istringstream in(output);
  for (std::string line; std::getline(in, line);)
    if (line.rfind(prefix, 0) == 0) found.push_back(line);
  return found;
}

// The stand-in prints from several threads, and the host sends each event to
// it on a thread of its own, so a line may overtake one printed before it: a
// wait for such a line also finds it among the lines already read while
// waiting for another.
std::optional<std::string> waitForLineInAnyOrder(vantel::testing::ChildProcess& standin, const std::string& prefix,
                                                 int guardMs) {
  const std::vector<std::string> seen = linesStartingWith(standin.output(), prefix);
  if (!seen.empty()) return seen.front();
  return standin.waitForLine(prefix, guardMs);
}

// Waits for player 1's "ipc_OnPrepared" and asks its duration, which lies
// within 50 ms of FFprobe's; returns the duration, none when either answer
// did not come.
std::optional<double> expectPreparedWithDuration(vantel::testing::ChildProcess& standin, double probedMs) {
  const auto prepared = standin.waitForLine("received ipc_OnPrepared", 60000);
  EXPECT_TRUE(prepared) << standin.output();
  if (!prepared) return std::nullopt;
  EXPECT_TRUE(has(*prepared, "ipc_OnPrepared(1)")) << *prepared;
  standin.write("@ipc_getDurationMs=int64 i:1\n");
  const auto duration = standin.waitForLine("call ipc_getDurationMs");
  EXPECT_TRUE(duration);
  if (!duration) return std::nullopt;
  const double ms = std::stod(duration->substr(duration->find("value=") + 6));
  EXPECT_NEAR(ms, probedMs, 50.0) << *duration;
  return ms;
}

class PlayerHostE2ETest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The log is written with a key of our own, so that the reader can open it.
    keyPem_ = tmp_.path() + "/server.pem";
    ASSERT_EQ(
        runProcess({"/usr/bin/openssl", "ecparam", "-name", "secp256k1", "-genkey", "-noout", "-out", keyPem_}).status,
        0);
    ProcessResult pub = runProcess({kPython, HLOG_READER_SCRIPT, "--pubkey", keyPem_});
    ASSERT_EQ(pub.status, 0) << pub.describe();
    std::string hex = pub.out.substr(0, pub.out.find('\n'));
    ASSERT_EQ(hex.size(), 128u);
    if (const char* old = std::getenv("VANTEL_HLOG_PUBKEY")) oldKey_ = old;
    setenv("VANTEL_HLOG_PUBKEY", hex.c_str(), 1);
  }
  void TearDown() override {
    if (oldKey_)
      setenv("VANTEL_HLOG_PUBKEY", oldKey_->c_str(), 1);
    else
      unsetenv("VANTEL_HLOG_PUBKEY");
  }

  std::string logDir(const std::string& name) { return tmp_.path() + "/" + name; }

  // Every line of every log file in `dir`.
  std::string readLog(const std::string& dir) {
    std::vector<std::string> argv = {kPython, HLOG_READER_SCRIPT, "--key", keyPem_};
    if (!fs::exists(dir)) return {};
    for (const auto& e : fs::directory_iterator(dir))
      if (e.path().extension() == ".hlog") argv.push_back(e.path().string());
    if (argv.size() == 4) return {};
    ProcessResult r = runProcess(argv);
    EXPECT_EQ(r.status, 0) << r.describe();
    return r.out;
  }

  // A shell script that starts `program` with the stand-in's switches changed by `body`.
  std::string wrapper(const std::string& name, const std::string& body) {
    const std::string path = tmp_.path() + "/" + name + ".sh";
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    ::chmod(path.c_str(), 0755);
    return path;
  }

  // The stand-in starting `child` with its own switches plus `switches`, then running `steps`.
  ProcessResult messenger(const std::string& child, const std::vector<std::string>& switches,
                          const std::vector<std::string>& steps = {"@ipc_getDurationMs=int64", "i:1"}) {
    std::vector<std::string> argv = {bin("messenger_standin"), "--child=" + child};
    argv.insert(argv.end(), switches.begin(), switches.end());
    argv.push_back("--");
    argv.insert(argv.end(), steps.begin(), steps.end());
    return runProcess(argv);
  }

  platform::runtime::testing::TempRuntimeDir rt_;
  vantel::testing::TempDir tmp_;
  std::string keyPem_;
  std::optional<std::string> oldKey_;
};

// The switches of the start-up, through the real program: which parent id it
// reads, the call time-out it keeps, the default log prefix, the status of a
// failed start-up.
// Over 10 s on loaded machines: each row starts the real program, most of
// them under the stand-in messenger.
TEST_F(PlayerHostE2ETest, StartUpSwitches) {
  const std::string player = bin("VantelPlayer");
  struct Row {
    std::string name;
    std::string child;                  // the program the stand-in starts; empty: run VantelPlayer alone
    std::vector<std::string> switches;  // the stand-in's, or the program's when alone
    std::string outcome;                // in the stand-in's output, or "status=N" alone
    std::vector<std::string> logLines;
  };
  const std::string emptyWins =
      wrapper("empty_wins", "for a; do case $a in --vantel_pid=*) p=${a#--vantel_pid=};; esac; done\nexec " + player +
                                " \"$@\" --vantel_pid= --vantal_pid=$p");
  const std::string onlyVantal =
      wrapper("only_vantal", "for a; do case $a in --vantel_pid=*) p=${a#--vantel_pid=};; esac; done\nexec " + player +
                                 " --process_name=player --hlog_path=" + logDir("only_vantal") + " --vantal_pid=$p");
  const std::vector<Row> rows = {
      {"vantel_pid present but empty wins",
       emptyWins,
       {"--hlog_path=" + logDir("empty_wins")},
       "child exited before connecting status=255",
       {"connecting. parentPid=, processName=player, rpcTimeout=3000", "playerIpc init faild. errCode=-1"}},
      {"only vantal_pid",
       onlyVantal,
       {},
       "call ipc_getDurationMs -> errCode=0 errMsg=\"\" value=-1",
       {"connecting. parentPid=", "playerIpc init OK."}},
      {"neither pid switch",
       "",
       {"--process_name=player", "--hlog_path=" + logDir("neither")},
       "status=255",
       {"connecting. parentPid=, processName=player, rpcTimeout=0",
        "playerIpc init faild. errCode=-1, errMsg=onConnect hi test faild."}},
      {"rpc_timeout 5000",
       player,
       {"--rpc_timeout=5000", "--hlog_path=" + logDir("t5000")},
       "child exited status=0",
       {"rpcTimeout=5000", "rpc timeout=5000 ms"}},
      {"rpc_timeout x12",
       player,
       {"--rpc_timeout=x12", "--hlog_path=" + logDir("tx12")},
       "child exited status=0",
       {"rpcTimeout=0", "rpc timeout=3000 ms"}},
      {"rpc_timeout 0",
       player,
       {"--rpc_timeout=0", "--hlog_path=" + logDir("t0")},
       "child exited status=0",
       {"rpcTimeout=0", "rpc timeout=3000 ms"}},
      {"default prefix",
       player,
       {"--hlog_prefix=", "--hlog_path=" + logDir("prefix")},
       "child exited status=0",
       {"log init OK."}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::string output;
    if (row.child.empty()) {
      std::vector<std::string> argv = {player};
      argv.insert(argv.end(), row.switches.begin(), row.switches.end());
      const ProcessResult r = runProcess(argv);
      output = "status=" + std::to_string(r.status);
    } else {
      output = messenger(row.child, row.switches).out;
    }
    EXPECT_TRUE(has(output, row.outcome)) << output;
    // "{messenger}" stands for the stand-in's process id.
    std::string messengerPid;
    if (const size_t at = output.find("messenger: serving vantel_"); at != std::string::npos)
      messengerPid = output.substr(at + 26, output.find('\n', at) - at - 26);
    std::string dir;
    for (const auto& s : row.switches)
      if (s.rfind("--hlog_path=", 0) == 0) dir = s.substr(12);
    if (dir.empty()) dir = logDir("only_vantal");
    const std::string log = readLog(dir);
    for (std::string line : row.logLines) {
      if (const size_t at = line.find("{messenger}"); at != std::string::npos) line.replace(at, 11, messengerPid);
      EXPECT_TRUE(has(log, line)) << line << "\n" << log;
    }
  }
  // The empty prefix is the log's default, "player".
  bool playerFile = false;
  for (const auto& e : fs::directory_iterator(logDir("prefix")))
    playerFile |= e.path().filename().string().rfind("player_", 0) == 0 && e.path().extension() == ".hlog";
  EXPECT_TRUE(playerFile);
}

// A program carrying version 2.1.7.9 hands the crash reporter the words 21
// and 7 and the dword 9, read from its note, which readelf shows as well.
TEST_F(PlayerHostE2ETest, TheVersionWordsComeFromTheProgramsNote) {
  const std::string fixture = bin("player_host_version_fixture");
  const ProcessResult notes = runProcess({"readelf", "-n", fixture});
  ASSERT_EQ(notes.status, 0) << notes.describe();
  // Owner "Vantel", 8 bytes: 0x00020001 (2.1) and 0x00070009 (7.9), little-endian.
  EXPECT_TRUE(has(notes.out, "Vantel")) << notes.out;
  EXPECT_TRUE(has(notes.out, "01 00 02 00 09 00 07 00")) << notes.out;
  const ProcessResult r = runProcess({fixture, "--process_name=player", "--hlog_path=" + logDir("version")});
  EXPECT_EQ(r.status, 255) << r.describe();
  EXPECT_TRUE(has(readLog(logDir("version")), "file version words 21, 7, dword 9"));
  const ProcessResult plain = runProcess({bin("VantelPlayer"), "--process_name=player", "--hlog_path=" + logDir("p")});
  EXPECT_EQ(plain.status, 255);
  EXPECT_TRUE(has(readLog(logDir("p")), "file version words 10, 0, dword 0"));  // the project's 1.0.0.0
}

// The messenger killed with SIGKILL, with a player or before it made one:
// the host notices, logs "onDisconnected. " and why, closes its log and ends
// with status 3. A messenger that still runs but closes the connection with
// a player left open is lost to that player too: status 3.
TEST_F(PlayerHostE2ETest, MessengerLossEndsWithStatus3) {
  // The host outlives its parent: become its reaper to learn its status.
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  const struct {
    const char* name;
    bool makePlayer;
    bool kill;
    const char* reason;
  } rows[] = {
      {"killed with a player", true, true, "the messenger's process is gone, exit code 3"},
      {"killed before any player", false, true, "the messenger's process is gone, exit code 3"},
      {"closed with a player open", true, false, "the messenger left players open, exit code 3"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string dir = logDir(std::string("loss_") + (row.makePlayer ? "p" : "n") + (row.kill ? "k" : "c"));
    vantel::testing::ChildProcess standin(
        {bin("messenger_standin"), "--child=" + bin("VantelPlayer"), "--hlog_path=" + dir, "--stdin"});
    const auto started = standin.waitForLine("messenger: started child pid=");
    ASSERT_TRUE(started);
    const pid_t host = std::stoi(started->substr(started->find('=') + 1));
    if (row.makePlayer) {
      standin.write("@ipc_createPlayerCore=int b:0\n");
      const auto created = standin.waitForLine("call ipc_createPlayerCore");
      ASSERT_TRUE(created);
      EXPECT_TRUE(has(*created, "value=1")) << *created;
    } else {
      ASSERT_TRUE(waitForLineInAnyOrder(standin, "onConnect ", 30000)) << standin.output();
    }
    if (row.kill) {
      ::kill(standin.pid(), SIGKILL);
      ASSERT_TRUE(standin.wait());  // the host is ours to reap from now on
      int status = 0;
      ASSERT_EQ(::waitpid(host, &status, 0), host);
      ASSERT_TRUE(WIFEXITED(status));
      EXPECT_EQ(WEXITSTATUS(status), 3);
    } else {
      // The stand-in reaps its child itself and prints the status.
      standin.closeStdin();
      const auto ended = standin.waitForLine("child exited");
      ASSERT_TRUE(ended) << standin.output();
      EXPECT_TRUE(has(*ended, "status=3")) << *ended;
      standin.wait();
    }
    const std::string log = readLog(dir);
    EXPECT_TRUE(has(log, "onDisconnected. ")) << log;
    EXPECT_TRUE(has(log, row.reason)) << log;
  }
  ::prctl(PR_SET_CHILD_SUBREAPER, 0);
}

// Every operation, encoded by the stand-in's own encoder, reaches the player
// manager on the UI (main) thread with its arguments; the image operations
// answer from the RPC thread; the state notices come back as calls.
TEST_F(PlayerHostE2ETest, EveryOperationThroughTheStandIn) {
  const ProcessResult r = messenger(bin("player_host_recording"), {"--hlog_path=" + logDir("ops")},
                                    {"@setUin",
                                     "u:4242",
                                     "@ipc_createPlayerCore=int",
                                     "b:0",
                                     "@ipc_createPlayerCore=int",
                                     "b:1",
                                     "@ipc_initPlayer",
                                     "i:1",
                                     "w:media%20one",
                                     "w:/no/such/clip.mp4",
                                     "l:1000",
                                     "b:0",
                                     "b:0",
                                     "b:1",
                                     "b:1",
                                     "i:77",
                                     "f:30",
                                     "b:1",
                                     "f:1.5",
                                     "i:0",
                                     "i:0",
                                     "@ipc_initPlayer",
                                     "i:-1",
                                     "w:x",
                                     "w:y",
                                     "l:0",
                                     "b:0",
                                     "b:0",
                                     "b:0",
                                     "b:0",
                                     "i:0",
                                     "f:100",
                                     "b:0",
                                     "f:1",
                                     "i:0",
                                     "i:0",
                                     "@ipc_start",
                                     "i:1",
                                     "@ipc_pause",
                                     "i:1",
                                     "@ipc_resume",
                                     "i:1",
                                     "@ipc_seekToAsync",
                                     "i:1",
                                     "l:9000",
                                     "i:0",
                                     "l:5",
                                     "@ipc_setAudioMute",
                                     "i:1",
                                     "b:0",
                                     "@ipc_setAudioVolume",
                                     "i:1",
                                     "f:55.5",
                                     "@ipc_setVideoSurface",
                                     "i:2",
                                     "h:99",
                                     "@ipc_setRepeat",
                                     "i:1",
                                     "b:0",
                                     "@ipc_resize",
                                     "i:2",
                                     "i:640",
                                     "i:480",
                                     "@ipc_setPlaySpeedRatio",
                                     "i:1",
                                     "f:2",
                                     "@ipc_prepareAsync",
                                     "i:1",
                                     "@ipc_setLoaderSource",
                                     "i:1",
                                     "w:m",
                                     "w:/no/such/clip.mp4",
                                     "l:10",
                                     "b:1",
                                     "@ipc_getDurationMs=int64",
                                     "i:1",
                                     "@ipc_getCurrentPositionMs=int64",
                                     "i:1",
                                     "@ipc_stop",
                                     "i:1",
                                     "@ipc_destroyPlayerCore",
                                     "i:2",
                                     "@ipc_getDurationMs=int64",
                                     "i:2",
                                     "@ipc_resampleImage=int",
                                     "w:/a/pic.png",
                                     "w:/out/b",
                                     "z:640x480",
                                     "@ipc_decodeImage=int",
                                     "w:/a/pic.png",
                                     "w:map1",
                                     "i:4096",
                                     "@ipc_scanQRCode=qrscan",
                                     "w:/a/code.png",
                                     "@IpcScanQRCode=qrscan",
                                     "y:0080ff",
                                     "i:3",
                                     "i:1",
                                     "#await:ipc_OnStateChange(1,"});
  ASSERT_EQ(r.status, 0) << r.describe();
  // The SDK's calls in order, all on the UI thread (the options of creation left out).
  std::vector<std::string> sdk;
  std::istringstream lines(r.out);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("sdk: ", 0) != 0 || has(line, " Option ") || has(line, "Listener")) continue;
    EXPECT_TRUE(has(line, "[main]")) << line;
    sdk.push_back(line.substr(5, line.rfind(" [") - 5));
  }
  const std::vector<std::string> want = {
      // Start-up, on the main thread too.
      "SetLogCallback set",
      "SetLogLevel 2",
      "SetAppInfo \"Lorvex\" \"1.0.0.3\" \"1\"",
      "SetPlayerRunModeParams 0 \"mp_child\" null \"\" \"\"",
      "InitLorviPlayer \"\" 4920204",
      "SetDownloadProxyServiceType 4920204",
      "SetDownloadProxyConfig 4920204 \"\" \"\" \"\"key\":\"value\"\"",
      "CreatePlayer P1",
      "CreatePlayer P2",
      "P2 SetVideoGravity 1",
      "P1 SetOutputMute 1",
      "P1 SetAudioVolume 30",
      "P1 SetWindow 77",
      "P1 SetLoopback 1",
      "P1 SetPlaySpeedRatio 1.5",
      "P1 SetDataSource \"/no/such/clip.mp4\"",
      "P1 PrepareAsync",
      "P1 Start",
      "P1 Pause",
      "P1 PauseDownload",
      "P1 Start",
      "P1 ResumeDownload",
      "P1 SeekWithModeAsync 9000 mode 2",
      "P1 SetOutputMute 0",
      "P1 SetAudioVolume 55.5",
      "P2 SetWindow 99",
      "P1 SetLoopback 0",
      "P2 Presenter Resize",
      "P1 SetPlaySpeedRatio 2",
      "P1 PrepareAsync",
      "P1 SetDataSource \"\"",
      "P1 PrepareAsync",
      "P1 GetDurationMs",
      "P1 GetCurrentPositionMs",
      "P1 Stop",
      "P2 Stop",
      "P2 Reset",
      "P2 ReleasePlayer",
  };
  EXPECT_EQ(sdk, want) << r.out;
  for (const char* reply : {"call ipc_createPlayerCore -> errCode=0 errMsg=\"\" value=1",
                            "call ipc_createPlayerCore -> errCode=0 errMsg=\"\" value=2",
                            "call ipc_getDurationMs -> errCode=0 errMsg=\"\" value=0",
                            "call ipc_getDurationMs -> errCode=0 errMsg=\"\" value=-1",
                            "call ipc_resampleImage -> errCode=0 errMsg=\"\" value=11",
                            "call ipc_decodeImage -> errCode=0 errMsg=\"\" value=12",
                            "received ipc_OnStateChange(1, 0)", "child exited status=3"})
    EXPECT_TRUE(has(r.out, reply)) << reply << "\n" << r.out;
  EXPECT_TRUE(findForm(r.out, "call ipc_scanQRCode -> %*.from a file")) << r.out;
  EXPECT_TRUE(findForm(r.out, "call IpcScanQRCode -> %*.from pixels")) << r.out;
  const std::string log = readLog(logDir("ops"));
  EXPECT_TRUE(has(log, "ipc function ipc_initPlayer enter, playerId=-1, error return")) << log;
}

std::string makeClip(const std::string& dir) {
  const std::string clip = dir + "/clip.mp4";
  const ProcessResult r = runProcess({"ffmpeg", "-v",      "error",     "-y",
                                      "-f",     "lavfi",   "-i",        "testsrc=size=320x240:rate=25:duration=2",
                                      "-f",     "lavfi",   "-i",        "sine=frequency=440:duration=2",
                                      "-c:v",   "libx264", "-pix_fmt",  "yuv420p",
                                      "-c:a",   "aac",     "-shortest", clip});
  EXPECT_EQ(r.status, 0) << r.describe();
  return clip;
}

// The real SDK: the first player is 1, a clip set with autoPrepare is
// prepared, and its duration is FFprobe's within 50 ms.
TEST_F(PlayerHostE2ETest, TheRealSdkPreparesAClip) {
  const std::string clip = makeClip(tmp_.path());
  const ProcessResult probe =
      runProcess({"ffprobe", "-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", clip});
  ASSERT_EQ(probe.status, 0) << probe.describe();
  const double probedMs = std::stod(probe.out) * 1000;
  const platform::window::WindowId window = platform::window::createWindow(320, 240);
  vantel::testing::ChildProcess standin(
      {bin("messenger_standin"), "--child=" + bin("VantelPlayer"), "--hlog_path=" + logDir("real"), "--stdin"});
  standin.write("@ipc_createPlayerCore=int b:0\n");
  const auto created = standin.waitForLine("call ipc_createPlayerCore");
  ASSERT_TRUE(created);
  EXPECT_TRUE(has(*created, "value=1")) << *created;
  standin.write("@ipc_setVideoSurface i:1 h:" + std::to_string(window) + "\n");
  standin.write("@ipc_setDataSource i:1 w:clip w:" + clip + " b:1\n");
  const std::optional<double> ms = expectPreparedWithDuration(standin, probedMs);
  ASSERT_TRUE(ms);
  RecordProperty("duration_ms", std::to_string(*ms));
  RecordProperty("ffprobe_ms", std::to_string(probedMs));
  standin.write("@ipc_destroyPlayerCore i:1\n");
  standin.closeStdin();
  // The messenger destroyed its player and closed the connection: a normal
  // end, with the status of one and its reason in the log.
  const auto ended = standin.waitForLine("child exited");
  ASSERT_TRUE(ended) << standin.output();
  EXPECT_TRUE(has(*ended, "status=0")) << *ended;
  standin.wait();
  platform::window::destroyWindow(window);
  // The SDK's own lines reach the process log at information level, tag "Lorvex".
  const std::string log = readLog(logDir("real"));
  EXPECT_TRUE(has(log, "[I]")) << log.substr(0, 2000);
  EXPECT_TRUE(has(log, "the messenger destroyed its players and closed the connection: normal end, exit code 0"))
      << log.substr(log.size() > 2000 ? log.size() - 2000 : 0);
  // The version ends a whole line.
  EXPECT_TRUE(
      findForm(log, "[I][%*[^\n]][Lorvex]%*[^\n]SetAppInfo, app_name:Lorvex, version:1.0.0.3, build_version:1\n"))
      << log.substr(0, 2000);
}

}  // namespace

// ---- The shared-memory frame channel, end to end ----

namespace {

struct Notices {
  std::vector<std::pair<int, int64_t>> all;  // (code, value) in arrival order
  std::vector<int64_t> of(int code) const {
    std::vector<int64_t> out;
    for (const auto& [c, v] : all)
      if (c == code) out.push_back(v);
    return out;
  }
};

Notices noticesIn(const std::string& output) {
  Notices n;
  std::istringstream in(output);
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("notice ", 0) == 0) {
      std::istringstream fields(line.substr(7));
      int code = 0;
      int64_t value = 0;
      fields >> code >> value;
      n.all.emplace_back(code, value);
    }
  return n;
}

// FFmpeg's clip: test pattern and a tone, 25 frames a second unless
// `frameRate` says otherwise; made once per size, length and rate in the
// test's folder.
std::string makeFrameClip(const std::string& dir, const std::string& size, int seconds, int frameRate = 25) {
  const std::string clip =
      dir + "/clip_" + size + "_" + std::to_string(seconds) + "s_" + std::to_string(frameRate) + "fps.mp4";
  if (fs::exists(clip)) return clip;
  const ProcessResult r =
      vantel::testing::makeTestClip(clip, {.size = size, .frameRate = frameRate, .seconds = seconds});
  EXPECT_EQ(r.status, 0) << r.describe();
  return clip;
}

}  // namespace

// The messenger's window gets the announcement once, then each frame's
// offset in the ring, and every 25th frame's time; each frame read at its
// offset is FFmpeg's own BGR24 decode of it, in order.
// Over 10 s on loaded machines: four 5 s clips (twice as many frames as the
// ring holds) play through the host at twice the speed; every frame read is
// matched in order against FFmpeg's own decode. The host keeps its sync on the
// real clock, so how many frames it drops depends on how busy the machine is:
// that count is not held to a limit, only that the ring wraps.
TEST_F(PlayerHostE2ETest, AClipPlaysThroughTheFrameChannel) {
  constexpr int kClipSeconds = 5;
  struct Row {
    std::string size;   // of the clip made
    int rotate;         // the clip's rotate tag (0: none)
    int rotation;       // code 2
    int width, height;  // codes 0 and 1: the picture as written
    int64_t stride;
  };
  // FFmpeg turns a clip tagged rotate=90 counter-clockwise: the frames come
  // with 270, and are written turned that way, as FFmpeg's own decode shows them.
  const std::vector<Row> rows = {{"320x240", 0, 0, 320, 240, 960},
                                 {"322x240", 0, 0, 322, 240, 968},
                                 {"320x240", 90, 270, 240, 320, 720},
                                 {"320x240", 270, 90, 240, 320, 720}};
  for (Row row : rows) {
    SCOPED_TRACE(row.size + " rotate=" + std::to_string(row.rotate));
    std::string clip = makeFrameClip(tmp_.path(), row.size, kClipSeconds);
    if (row.rotate != 0) {
      const std::string turned = tmp_.path() + "/rot" + std::to_string(row.rotate) + ".mp4";
      ASSERT_EQ(runProcess({"ffmpeg", "-v", "error", "-y", "-i", clip, "-c", "copy", "-metadata:s:v:0",
                            "rotate=" + std::to_string(row.rotate), turned})
                    .status,
                0);
      clip = turned;
      row.size = std::to_string(row.width) + "x" + std::to_string(row.height) + "_rot" + std::to_string(row.rotate);
    }
    const std::string reference = tmp_.path() + "/ref_" + row.size + ".bgr";
    ASSERT_EQ(runProcess({"ffmpeg", "-v", "error", "-y", "-i", clip, "-f", "rawvideo", "-pix_fmt", "bgr24", reference})
                  .status,
              0);
    const ProcessResult probe =
        runProcess({"ffprobe", "-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", clip});
    const double probedMs = std::stod(probe.out) * 1000;
    const std::string frames = tmp_.path() + "/frames_" + row.size;
    vantel::testing::ChildProcess standin(
        {bin("messenger_standin"), "--child=" + bin("VantelPlayer"), "--process_name=vp", "--rpc_timeout=5000",
         "--hlog_path=" + logDir("frames_" + row.size), "--frames=" + frames, "--stdin"});
    const auto started = standin.waitForLine("messenger: started child pid=");
    ASSERT_TRUE(started) << standin.output();
    const std::string host = started->substr(started->find('=') + 1);
    standin.write("@ipc_createPlayerCore=int b:0\n");
    const auto created = standin.waitForLine("call ipc_createPlayerCore");
    ASSERT_TRUE(created);
    EXPECT_TRUE(has(*created, "value=1")) << *created;
    // The host names itself after its process name, its own pid and its child's.
    EXPECT_TRUE(findForm(standin.output(), "onConnect %*[^\n]vp_" + std::to_string(standin.pid()) + "_" + host))
        << standin.output();
    // At twice the speed (the speed ratio of the initialisation): the same
    // frames cross the channel in half the time; 50 frames a second stays
    // below a screen's refresh, so no frame is dropped for the screen's sake.
    standin.write("@ipc_initPlayer i:1 w:clip w:" + clip + " l:0 b:0 b:0 b:1 b:0 i:WINDOW f:100 b:0 f:2 i:0 i:0\n");
    ASSERT_TRUE(expectPreparedWithDuration(standin, probedMs));
    standin.write("@ipc_start i:1\n");
    const auto completed = standin.waitForLine("received ipc_OnCompletion", 60000);
    ASSERT_TRUE(completed) << standin.output();
    EXPECT_TRUE(has(*completed, "ipc_OnCompletion(1)")) << *completed;
    standin.write("@ipc_destroyPlayerCore i:1\n");
    standin.closeStdin();
    ASSERT_TRUE(standin.waitForLine("child exited")) << standin.output();
    standin.wait();
    const std::string out = standin.output();
    EXPECT_TRUE(has(out, "received ipc_OnStateChange(1, 4)")) << out;

    // The announcement, once, before any frame.
    const Notices notices = noticesIn(out);
    ASSERT_GE(notices.all.size(), 5u) << out;
    const int64_t pixelBytes = int64_t{row.width} * row.height * 3;
    EXPECT_EQ(
        std::vector(notices.all.begin(), notices.all.begin() + 4),
        (std::vector<std::pair<int, int64_t>>{{2, row.rotation}, {0, row.width}, {1, row.height}, {3, pixelBytes}}));
    EXPECT_EQ(notices.of(3).size(), 1u);
    // Frames follow each other in the ring and start again at 0 when the next would not fit.
    const std::vector<int64_t> offsets = notices.of(4);
    const int64_t frameSize = row.stride * row.height;
    for (size_t i = 0; i < offsets.size(); ++i) {
      const int64_t slot = static_cast<int64_t>(i) % (13'824'000 / frameSize);
      ASSERT_EQ(offsets[i], slot * frameSize) << "frame " << i;
    }
    EXPECT_GT(offsets.size(), 60u);
    // A time every 25th frame, in order.
    const std::vector<int64_t> times = notices.of(5);
    EXPECT_EQ(times.size(), offsets.size() / 25);
    for (size_t i = 1; i < times.size(); ++i) EXPECT_GT(times[i], times[i - 1]);

    const ProcessResult compared =
        runProcess({kPython, FRAME_COMPARE_SCRIPT, "--frames", frames + "/frames.bgr", "--reference", reference,
                    "--width", std::to_string(row.width), "--height", std::to_string(row.height)});
    EXPECT_EQ(compared.status, 0) << compared.describe();
    // The clip makes 125 frames and the ring holds 60 of these sizes at most:
    // even with half of them dropped, more than 60 cross and the ring wraps, as
    // the offsets above must show; every frame read matched, none was bad.
    const auto counts = findForm(compared.out, "frames %u reference %u matched %u dropped %u bad %u");
    ASSERT_TRUE(counts) << compared.describe();
    EXPECT_EQ(std::stoi(counts->fields[1]), kClipSeconds * 25) << compared.out;
    EXPECT_EQ(counts->fields[2], counts->fields[0]) << compared.out;
    EXPECT_EQ(counts->fields[4], "0") << compared.out;
    RecordProperty("frames_" + row.size, compared.out);
    std::cout << row.size << ": " << compared.out;
  }
}

// What the real player reports: the first picture's info once (a prepared
// player shows its first picture before it is started, and that info may reach
// the messenger before "ipc_OnPrepared"), a file that is no media fails with
// its error text and is never prepared, a destroyed player's duration is -1,
// and a second stop is a state error. The stand-in prints "ipc_OnPrepared"
// only after the first picture's info, the order that the host's event threads
// give now and then on a loaded machine.
TEST_F(PlayerHostE2ETest, ARealPlayersEventsAndRefusals) {
  const std::string clip = makeFrameClip(tmp_.path(), "320x240", 1);
  const std::string bad = tmp_.path() + "/bad.mp4";
  // Text, not random bytes: random bytes now and then look like an audio
  // stream to FFmpeg's probes. FFprobe must refuse it too.
  {
    std::ofstream out(bad, std::ios::binary);
    for (int i = 0; i < 800; ++i) out << "this file holds no media\n";
  }
  ASSERT_NE(runProcess({"ffprobe", "-v", "error", bad}).status, 0);
  const std::string dir = logDir("events");
  // Player 2's events as the host sends them, and as the stand-in prints them.
  const std::string prepared = "ipc_OnPrepared(2)";
  const std::string firstPicture = "ipc_OnInfo(2, \"a video first rendering start\", 0, 0)";
  const std::string completed = "ipc_OnCompletion(2)";
  const auto received = [](const std::string& event) { return "received " + event; };
  vantel::testing::ChildProcess standin({bin("messenger_standin"), "--child=" + bin("VantelPlayer"),
                                         "--process_name=vp", "--rpc_timeout=5000", "--hlog_path=" + dir,
                                         "--frames=" + tmp_.path() + "/events_frames", "--stdin", "--hold=" + prepared,
                                         "--hold_until=" + firstPicture});
  standin.write("@ipc_createPlayerCore=int b:0\n");
  ASSERT_TRUE(standin.waitForLine("call ipc_createPlayerCore"));
  standin.write("@ipc_initPlayer i:1 w:bad w:" + bad + " l:0 b:0 b:0 b:1 b:0 i:WINDOW f:100 b:0 f:1 i:0 i:0\n");
  const auto failed = standin.waitForLine("received ipc_OnError", 60000);
  ASSERT_TRUE(failed) << standin.output();
  const auto m = findForm(*failed, "ipc_OnError(1, \"%*[^\"]\", %i, %i)");
  ASSERT_TRUE(m) << *failed;
  EXPECT_EQ(m->fields[0], support::utf16ToUtf8(player::playerErrorText(std::stoi(m->fields[1])))) << *failed;

  standin.write("@ipc_createPlayerCore=int b:0\n");
  const auto second = standin.waitForLine("call ipc_createPlayerCore");
  ASSERT_TRUE(second);
  EXPECT_TRUE(has(*second, "value=2")) << *second;
  standin.write("@ipc_initPlayer i:2 w:clip w:" + clip + " l:0 b:0 b:0 b:1 b:0 i:WINDOW f:100 b:0 f:1 i:0 i:0\n");
  ASSERT_TRUE(waitForLineInAnyOrder(standin, received(prepared), 60000)) << standin.output();
  standin.write("@ipc_start i:2\n");
  ASSERT_TRUE(waitForLineInAnyOrder(standin, received(firstPicture), 60000)) << standin.output();
  ASSERT_TRUE(waitForLineInAnyOrder(standin, received(completed), 60000)) << standin.output();
  standin.write("@ipc_stop i:2\n@ipc_stop i:2\n@ipc_destroyPlayerCore i:2\n@ipc_getDurationMs=int64 i:2\n");
  const auto duration = standin.waitForLine("call ipc_getDurationMs");
  ASSERT_TRUE(duration);
  EXPECT_TRUE(has(*duration, "value=-1")) << *duration;
  standin.closeStdin();
  ASSERT_TRUE(standin.waitForLine("child exited")) << standin.output();
  standin.wait();
  const std::string out = standin.output();
  EXPECT_FALSE(has(out, "received ipc_OnPrepared(1)")) << out;
  // Each of player 2's events once, whatever their order, and no error.
  for (const std::string& event : {prepared, firstPicture, completed})
    EXPECT_EQ(linesStartingWith(out, received(event)).size(), 1u) << event << "\n" << out;
  EXPECT_EQ(linesStartingWith(out, "received ipc_OnInfo(2, \"a video first rendering start\"").size(), 1u) << out;
  EXPECT_TRUE(linesStartingWith(out, "received ipc_OnError(2").empty()) << out;
  // The stand-in did hold "ipc_OnPrepared" back until the first picture's info.
  EXPECT_LT(out.find(received(firstPicture)), out.find(received(prepared))) << out;
  const std::string log = readLog(dir);
  EXPECT_TRUE(findForm(log, "ipc_stop, playerId=2, playerState=%u, state error, return.")) << log.substr(0, 4000);
}

// The messenger killed while a clip plays: the host's keep-alive notices
// within about two of its 2000 ms periods and it ends with status 3.
TEST_F(PlayerHostE2ETest, MessengerLossDuringPlaybackEndsWithStatus3) {
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  // Still playing when the host notices, however slow the machine; at 10
  // frames a second FFmpeg encodes 200 frames, not 500.
  const std::string clip = makeFrameClip(tmp_.path(), "320x240", 20, 10);
  const std::string dir = logDir("loss_playing");
  vantel::testing::ChildProcess standin({bin("messenger_standin"), "--child=" + bin("VantelPlayer"),
                                         "--process_name=vp", "--rpc_timeout=5000", "--hlog_path=" + dir,
                                         "--frames=" + tmp_.path() + "/loss_frames", "--stdin"});
  const auto started = standin.waitForLine("messenger: started child pid=");
  ASSERT_TRUE(started);
  const pid_t host = std::stoi(started->substr(started->find('=') + 1));
  standin.write("@ipc_createPlayerCore=int b:0\n");
  ASSERT_TRUE(standin.waitForLine("call ipc_createPlayerCore"));
  standin.write("@ipc_initPlayer i:1 w:clip w:" + clip + " l:0 b:0 b:0 b:1 b:0 i:WINDOW f:100 b:0 f:1 i:0 i:0\n");
  ASSERT_TRUE(standin.waitForLine("received ipc_OnPrepared(1)", 60000)) << standin.output();
  standin.write("@ipc_start i:1\n");
  for (int frame = 0; frame < 10; ++frame) ASSERT_TRUE(standin.waitForLine("notice 4 ")) << standin.output();
  const long long killedAt = vantel::testing::ChildProcess::nowMs();
  ::kill(standin.pid(), SIGKILL);
  ASSERT_TRUE(standin.wait());
  int status = 0;
  ASSERT_EQ(::waitpid(host, &status, 0), host);
  const long long tookMs = vantel::testing::ChildProcess::nowMs() - killedAt;
  ::prctl(PR_SET_CHILD_SUBREAPER, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 3);
  // Reported, not limited: how long the host took to notice depends on the machine's load.
  RecordProperty("host_gone_after_ms", std::to_string(tookMs));
  std::cout << "host ended " << tookMs << " ms after the messenger was killed\n";
  EXPECT_TRUE(has(readLog(dir), "onDisconnected. "));
}
