// The SDK loader inside the plug-in, with the plug-in in folders that hold no
// library, one without the log-folder entry, or a complete one.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/testing/TempDir.h"
#include "tools/pepper_host/tests/HostDriver.h"

using pepper_host_testing::HostDriver;
using pepper_host_testing::parseJson;

namespace {

// The two flags of one loadSdk reply. A row lists them in the order of the requests, because a
// repeated request may be answered differently from the first.
struct LoadAnswer {
  bool loaded;
  bool isLoadDll;
};

// Parses one JSON value per line. A log that cannot be opened gives an empty list, not an error,
// so a row that expects no calls still passes.
std::vector<Json::Value> fakeCalls(const std::string& path) {
  std::vector<Json::Value> calls;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) calls.push_back(parseJson(line));
  return calls;
}

int countCalls(const std::vector<Json::Value>& calls, const std::string& name) {
  int n = 0;
  for (const Json::Value& call : calls) n += call["call"].asString() == name;
  return n;
}

}  // namespace

TEST(PepperHostLoaderTest, LoadAnswersByWhatLiesBesideThePlugin) {
  struct Case {
    const char* name;
    const char* library;     // linked beside the plug-in as libpelora.so, or none
    const char* searchPath;  // a folder with a complete library on LD_LIBRARY_PATH, or none
    std::vector<LoadAnswer> answers;
    // Stays at 1 over three loadSdk requests: the fake logs a single load however often the page
    // asks.
    int loads;  // the fake's own "load" lines
    // Also marks a complete library: where it is 0, initPlayer is expected to fail.
    int compressionCalls;
  } cases[] = {
      {"no library", nullptr, nullptr, {{false, false}, {false, false}, {false, false}}, 0, 0},
      {"no log-folder entry",
       FAKE_LIVE_SDK_WITHOUT_LOG_DIR_PATH,
       nullptr,
       {{false, false}, {true, false}, {true, false}},
       1,
       0},
      {"complete", FAKE_LIVE_SDK_PATH, nullptr, {{true, true}, {true, true}, {true, true}}, 1, 1},
      {"only on the search path", nullptr, FAKE_LIVE_SDK_PATH, {{false, false}, {false, false}}, 0, 0},
  };
  // Each row gets its own folder and host process, so no library or log is carried over to the
  // next.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    vantel::testing::TempDir dir;
    const std::string folder = dir.file("plugin");
    std::filesystem::create_directory(folder);
    // A link puts the plug-in's path inside the row's folder, where the row decides what else lies
    // beside it.
    std::filesystem::create_symlink(LIVEPLAYER_DOUBLE_PATH, folder + "/libcorvane_liveplayer.so");
    if (c.library) std::filesystem::create_symlink(c.library, folder + "/libpelora.so");
    std::vector<std::string> env = {"FAKE_LIVE_SDK_LOG=" + dir.file("fake.jsonl"), "XDG_DATA_HOME=" + dir.path(),
                                    "VANTEL_DEBUG_LOG=" + dir.file("debug.txt")};
    // The dynamic linker takes LD_LIBRARY_PATH from the environment a process starts with, so it
    // must be in env before the host is made.
    if (c.searchPath) {
      std::filesystem::create_directory(dir.file("search"));
      std::filesystem::create_symlink(c.searchPath, dir.file("search") + "/libpelora.so");
      env.push_back("LD_LIBRARY_PATH=" + dir.file("search"));
    }
    HostDriver host(env);
    ASSERT_EQ(
        host.sendFor(R"({"cmd":"load","path":")" + folder + R"(/libcorvane_liveplayer.so"})", "load")["result"].asInt(),
        0);
    ASSERT_TRUE(host.sendFor(R"({"cmd":"create","attrs":[["embed-type","liveplayer"]]})", "create")["result"].asBool());
    // In the row without the log-folder entry the first request gives loaded false and the next
    // two give true, while isLoadDll stays false throughout.
    for (const LoadAnswer& expected : c.answers) {
      const Json::Value answer =
          host.sendFor(R"({"cmd":"message","instance":1,"value":{"command":"loadSdk"}})", "message")["value"];
      EXPECT_EQ(answer["loaded"].asBool(), expected.loaded);
      EXPECT_EQ(answer["isLoadDll"].asBool(), expected.isLoadDll);
    }
    // The kernel's list of the host's mappings: the library beside the
    // plug-in or nothing, never the one on the search path.
    const Json::Value mapped = host.sendFor(R"({"cmd":"mapped","name":"libpelora.so"})", "mapped")["paths"];
    if (c.library) {
      ASSERT_EQ(mapped.size(), 1u);
      // The kernel names the file itself, not the link that was opened, so the expected path is
      // resolved first.
      EXPECT_EQ(mapped[0].asString(), std::filesystem::canonical(c.library).string());
    } else {
      EXPECT_EQ(mapped.size(), 0u);
    }
    // Without the whole library the adapter has no player to drive.
    const Json::Value init =
        host.sendFor(R"({"cmd":"message","instance":1,"value":{"command":"initPlayer","player_id":7,)"
                     R"("config":"{\"playUrl\":\"http://h/a.flv\",\"mode\":1}"}})",
                     "message")["value"];
    EXPECT_EQ(init["code"].asInt(), c.compressionCalls ? 0 : -1);
    if (!c.compressionCalls) {
      EXPECT_EQ(init["message"].asString(), "m_player == null");
    }
    // The host has ended before its log is read, so the counts below are final.
    EXPECT_EQ(host.quit(), 0);

    const auto calls = fakeCalls(dir.file("fake.jsonl"));
    EXPECT_EQ(countCalls(calls, "load"), c.loads);
    EXPECT_EQ(countCalls(calls, "setPeloraLogCompressEnabled"), c.compressionCalls);
    for (const Json::Value& call : calls) {
      if (call["call"].asString() == "setPeloraLogCompressEnabled") {
        EXPECT_EQ(call["args"], parseJson("[1]"));
      }
      // This holds for the complete library too: no row may set the log folder through this call.
      EXPECT_NE(call["call"].asString(), "setPeloraLogDirPath");
    }
  }
}
