// The launcher program end to end, in a fresh runtime folder: the messenger's
// windows are played by a Python peer written from the window-message frames
// and the launch request's description alone (messenger_window_peer.py), which
// prints every frame it receives; the messenger's program is played by
// recording scripts beside a copy of the launcher.
#include <gtest/gtest.h>
#include <json/json.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/runtime/testing/TempRuntimeDir.h"
#include "support/Hex.h"
#include "support/testing/ChildProcess.h"
#include "support/testing/RunProcess.h"
#include "support/testing/TempDir.h"

namespace {

namespace fs = std::filesystem;
using vantel::testing::ChildProcess;
using vantel::testing::ProcessOptions;
using vantel::testing::ProcessResult;
using vantel::testing::runProcess;
using vantel::testing::TempDir;

constexpr const char* kMain = "VantelMainWndForPC";
constexpr const char* kLogin = "VantelLoginWndForPC";
constexpr uint64_t kLaunchWParam = 11414;
constexpr uint32_t kCopyData = 0x004A;

std::string launcherPath() {
  const char* dir = std::getenv("VANTEL_BIN_DIR");
  return std::string(dir ? dir : ".") + "/VantelAppLauncher";
}

ProcessResult runLauncher(const std::vector<std::string>& arguments, const ProcessOptions& options = {},
                          const std::string& program = launcherPath()) {
  std::vector<std::string> argv = {program};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return runProcess(argv, options);
}

std::string expectedRequest(const std::string& escapedId) {
  return "{\"appid\":\"" + escapedId + "\",\"op_type\":\"desktop_launch_vantel_app\"}";
}

// The lines of a text, without their newlines.
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

pid_t endedProcessId() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  return child;
}

// The messenger's windows in a process of their own.
class MessengerWindows {
 public:
  explicit MessengerWindows(const std::vector<std::string>& classes, bool mute = false)
      : process_(command(classes, mute)) {
    for (;;) {
      const auto line = process_.readLine();
      if (!line || *line == "ready") break;
      std::istringstream words(*line);
      std::string word, className;
      uint32_t id = 0;
      words >> word >> id >> className;
      ids_[className] = id;
    }
    EXPECT_EQ(ids_.size(), classes.size()) << process_.output();
  }
  ~MessengerWindows() {
    try {
      process_.closeStdin();
    } catch (...) {
    }
    process_.wait();
  }

  uint32_t id(const std::string& className) const { return ids_.at(className); }

  // Every frame received since the last call. The launcher waits for a send's
  // answer, which the peer writes after printing the frame, so once the
  // launcher has ended its frames are all printed before "synced".
  std::vector<Json::Value> frames() {
    process_.write("sync\n");
    std::vector<Json::Value> frames;
    for (;;) {
      const auto line = process_.readLine();
      if (!line) {
        ADD_FAILURE() << "the peer stopped: " << process_.output();
        return frames;
      }
      if (*line == "synced") return frames;
      Json::Value frame;
      std::istringstream in(*line);
      Json::CharReaderBuilder builder;
      std::string errors;
      EXPECT_TRUE(Json::parseFromStream(builder, in, &frame, &errors)) << *line;
      frames.push_back(frame);
    }
  }

 private:
  static std::vector<std::string> command(const std::vector<std::string>& classes, bool mute) {
    std::vector<std::string> argv = {"/usr/bin/python3", MESSENGER_WINDOW_PEER};
    if (mute) argv.push_back("--mute");
    argv.insert(argv.end(), classes.begin(), classes.end());
    return argv;
  }

  ChildProcess process_;
  std::map<std::string, uint32_t> ids_;
};

class LauncherE2ETest : public ::testing::Test {
 protected:
  platform::runtime::testing::TempRuntimeDir rt_;
};

TEST_F(LauncherE2ETest, TheMainWindowGetsOneLaunchRequest) {
  MessengerWindows windows({kMain});
  const ProcessResult run = runLauncher({"-x", "-launch_appid=abc123", "-y"});
  EXPECT_EQ(run.status, 0) << run.describe();
  EXPECT_EQ(run.err, "");
  const std::vector<Json::Value> frames = windows.frames();
  ASSERT_EQ(frames.size(), 1u);
  const Json::Value& f = frames[0];
  const std::string request = expectedRequest("abc123");
  EXPECT_EQ(f["window"].asUInt(), windows.id(kMain));
  EXPECT_EQ(f["kind"].asUInt(), 1u);  // send
  EXPECT_EQ(f["msg"].asUInt(), kCopyData);
  EXPECT_EQ(f["wparam"].asUInt64(), kLaunchWParam);
  EXPECT_EQ(f["dwdata"].asUInt64(), windows.id(kMain));
  EXPECT_EQ(f["n"].asUInt64(), request.size());
  EXPECT_FALSE(f.isMember("bad_length"));
  EXPECT_EQ(f["data"].asString(), support::encodeHexLower(request));
  const Json::Value& parsed = f["request"];
  ASSERT_TRUE(parsed.isObject()) << f;
  EXPECT_EQ(parsed["members"].size(), 2u);
  EXPECT_EQ(parsed["members"][0].asString(), "appid");
  EXPECT_EQ(parsed["members"][1].asString(), "op_type");
  EXPECT_EQ(parsed["appid_hex"].asString(), support::encodeHexLower("abc123"));
  EXPECT_EQ(parsed["op_type"].asString(), "desktop_launch_vantel_app");
}

TEST_F(LauncherE2ETest, OnlyTheSwitchWithAnIdLaunches) {
  MessengerWindows windows({kMain});
  struct Row {
    std::vector<std::string> arguments;
    std::string id;  // empty: nothing may happen
  };
  const Row rows[] = {
      {{"-x", "-launch_appid=abc"}, "abc"},
      {{"-launch_appid=abc", "-launch_appid=def"}, "abc"},
      {{"-launch_appid="}, ""},
      {{"-launch_appid=", "abc"}, ""},
      {{"-LAUNCH_APPID=abc"}, ""},
      {{"-x", "-y"}, ""},
      {{}, ""},
  };
  for (const Row& row : rows) {
    std::string line;
    for (const std::string& a : row.arguments) line += a + " ";
    const ProcessResult run = runLauncher(row.arguments);
    EXPECT_EQ(run.status, 0) << line << run.describe();
    EXPECT_EQ(run.err, "") << line;
    const std::vector<Json::Value> frames = windows.frames();
    if (row.id.empty()) {
      EXPECT_TRUE(frames.empty()) << line << ": " << frames.size() << " frames";
      continue;
    }
    ASSERT_EQ(frames.size(), 1u) << line;
    EXPECT_EQ(frames[0]["data"].asString(), support::encodeHexLower(expectedRequest(row.id))) << line;
  }
}

TEST_F(LauncherE2ETest, TheLoginWindowServesWhenNoMainWindowStands) {
  {
    MessengerWindows login({kLogin});
    EXPECT_EQ(runLauncher({"-launch_appid=abc"}).status, 0);
    const std::vector<Json::Value> frames = login.frames();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0]["window"].asUInt(), login.id(kLogin));
    EXPECT_EQ(frames[0]["dwdata"].asUInt64(), login.id(kLogin));
  }
  MessengerWindows both({kLogin, kMain});
  EXPECT_EQ(runLauncher({"-launch_appid=abc"}).status, 0);
  std::vector<Json::Value> frames = both.frames();
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0]["window"].asUInt(), both.id(kMain));
  EXPECT_EQ(frames[0]["dwdata"].asUInt64(), both.id(kMain));

  // The main window's record now names an owner that has ended; its socket
  // still listens, but the window no longer counts.
  const std::string record = rt_.path() + "/windows/" + std::to_string(both.id(kMain)) + ".info";
  std::ofstream(record, std::ios::trunc) << "class=" << kMain << "\ntitle=\npid=" << endedProcessId() << "\n";
  EXPECT_EQ(runLauncher({"-launch_appid=abc"}).status, 0);
  frames = both.frames();
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0]["window"].asUInt(), both.id(kLogin));
  EXPECT_EQ(frames[0]["dwdata"].asUInt64(), both.id(kLogin));
}

TEST_F(LauncherE2ETest, IdsComeBackUnchangedThroughJson) {
  MessengerWindows windows({kMain});
  const std::string ids[] = {"a\"b", "a\\b", "a\tb", "\xc3\xa9t\xc3\xa9", "\"\\\t\xd0\x96/\x01}"};
  for (const std::string& id : ids) {
    const ProcessResult run = runLauncher({"-launch_appid=" + id});
    EXPECT_EQ(run.status, 0) << run.describe();
    const std::vector<Json::Value> frames = windows.frames();
    ASSERT_EQ(frames.size(), 1u) << id;
    ASSERT_TRUE(frames[0]["request"].isObject()) << frames[0];
    EXPECT_EQ(frames[0]["request"]["appid_hex"].asString(), support::encodeHexLower(id)) << id;
    EXPECT_EQ(frames[0]["n"].asUInt64(), frames[0]["data"].asString().size() / 2);
  }
}

// A copy of the launcher in a folder of its own: it looks for the messenger
// beside its own file, which a link would resolve to the build folder.
class LauncherCopy {
 public:
  LauncherCopy() { fs::copy_file(launcherPath(), path()); }
  std::string path() const { return dir_.file("VantelAppLauncher"); }
  const std::string& folder() const { return dir_.path(); }

  // A script named `name` in the folder that prints "<tag> <argv as JSON>".
  static void addRecorder(const std::string& folder, const std::string& name, const std::string& tag) {
    const std::string file = folder + "/" + name;
    std::ofstream(file) << "#!/usr/bin/python3\nimport json, sys\nprint(\"" << tag
                        << " \" + json.dumps(sys.argv[1:]), flush=True)\n";
    fs::permissions(file, fs::perms::owner_all);
  }

 private:
  TempDir dir_{"launcher-"};
};

TEST_F(LauncherE2ETest, WithoutAWindowTheMessengerBesideTheLauncherStarts) {
  LauncherCopy copy;
  LauncherCopy::addRecorder(copy.folder(), "Vantel", "beside");
  // A program of that name first on PATH and in the current folder.
  TempDir planted("planted-");
  LauncherCopy::addRecorder(planted.path(), "Vantel", "planted");
  const ProcessOptions options{.env = {"PATH=" + planted.path() + ":" + std::getenv("PATH")},
                               .workDir = planted.path()};
  struct Row {
    std::string id;
    std::string recorded;  // argv[1...] as the recorder prints it
  };
  const Row rows[] = {
      {"abc", R"(["--vantel_app_desktop_launch", "-launch_appid=abc"])"},
      // The id stays one argument whatever it holds.
      {"a\"b\tc;d$(e)", R"x(["--vantel_app_desktop_launch", "-launch_appid=a\"b\tc;d$(e)"])x"},
  };
  for (const Row& row : rows) {
    // The launcher does not wait for the messenger; its output pipe, which
    // the recorder shares, closes when the recorder has written and ended.
    const ProcessResult run = runLauncher({"-launch_appid=" + row.id}, options, copy.path());
    EXPECT_EQ(run.status, 0) << run.describe();
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, "beside " + row.recorded + "\n") << row.id;
  }
}

TEST_F(LauncherE2ETest, WithNoMessengerBesideItOneLineAndNothingRuns) {
  LauncherCopy copy;
  TempDir planted("planted-");
  LauncherCopy::addRecorder(planted.path(), "Vantel", "planted");
  const ProcessOptions options{.env = {"PATH=" + planted.path() + ":" + std::getenv("PATH")},
                               .workDir = planted.path()};
  const ProcessResult run = runLauncher({"-launch_appid=abc"}, options, copy.path());
  EXPECT_EQ(run.status, 0) << run.describe();
  EXPECT_EQ(run.out, "");
  const std::vector<std::string> lines = linesOf(run.err);
  ASSERT_EQ(lines.size(), 1u) << run.err;
  EXPECT_NE(lines[0].find("Vantel"), std::string::npos) << lines[0];
  std::cout << "  launcher said: " << lines[0] << "\n";
}

TEST_F(LauncherE2ETest, AWindowThatNeverAnswersIsGivenUpAfterTheLimit) {
  MessengerWindows windows({kMain}, /*mute=*/true);
  const auto start = std::chrono::steady_clock::now();
  const ProcessResult run = runLauncher({"-launch_appid=abc"});
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  std::cout << "  launcher ended after " << ms << " ms against a window that never answers\n";
  RecordProperty("silent_window_ms", std::to_string(ms));
  EXPECT_EQ(run.status, 0) << run.describe();
  // It waited the limit out; that it ended at all shows it gave up (an
  // upper bound would only measure how busy the machine is).
  EXPECT_GE(ms, 5000);
  const std::vector<Json::Value> frames = windows.frames();
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0]["data"].asString(), support::encodeHexLower(expectedRequest("abc")));
}

TEST_F(LauncherE2ETest, AnIdTooLongForTheRequestSendsNothing) {
  MessengerWindows windows({kMain});
  // 205 bytes of id fill the request's 255 bytes exactly; one more does not fit.
  const ProcessResult fits = runLauncher({"-launch_appid=" + std::string(205, 'a')});
  EXPECT_EQ(fits.status, 0) << fits.describe();
  EXPECT_EQ(fits.err, "");
  std::vector<Json::Value> frames = windows.frames();
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0]["n"].asUInt(), 255u);

  for (const size_t length : {size_t{206}, size_t{300}}) {
    const ProcessResult run = runLauncher({"-launch_appid=" + std::string(length, 'x')});
    EXPECT_EQ(run.status, 0) << run.describe();
    EXPECT_EQ(linesOf(run.err).size(), 1u) << run.err;
    EXPECT_TRUE(windows.frames().empty()) << length;
  }
}

}  // namespace
