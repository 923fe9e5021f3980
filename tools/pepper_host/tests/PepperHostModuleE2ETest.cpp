// The plug-in's entry points and its module through the test host.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "support/testing/DefinedSymbols.h"
#include "support/testing/RunProcess.h"
#include "support/testing/TempDir.h"
#include "tools/pepper_host/tests/HostDriver.h"

using pepper_host_testing::HostDriver;

namespace {

// The order matters: the first three are answered once the plug-in is loaded, the 3D one at index
// 3 only after an instance was made, and the first test splits the list there.
const std::vector<std::string> kPluginInterfaces = {"PPP_Instance;1.1", "PPP_Messaging;1.0", "PPP_InputEvent;0.1",
                                                    "PPP_Graphics_3D;1.0"};

bool answered(HostDriver& host, const std::string& name) {
  return host.sendFor(R"({"cmd":"interface","name":")" + name + R"("})", "interface")["present"].asBool();
}

// Reads the bytes unchanged, so the trailing spaces in the debug log can be compared exactly. A
// file that cannot be opened gives an empty text.
std::string readText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// GoogleTest makes a new fixture object for each test, so each starts with an empty folder, and
// the tests can compare the debug log as a whole. The folder is a member and so outlives the host,
// which is local to the test body.
class PepperHostModuleTest : public ::testing::Test {
 protected:
  HostDriver start() { return HostDriver({"VANTEL_DEBUG_LOG=" + debugLog(), "XDG_DATA_HOME=" + dir_.path()}); }
  std::string debugLog() const { return dir_.file("debug.txt"); }

  vantel::testing::TempDir dir_;
};

}  // namespace

TEST_F(PepperHostModuleTest, InitializeAnswersTheFourInterfacesAndShutdownTwiceIsHarmless) {
  HostDriver host = start();
  EXPECT_EQ(host.sendFor(R"({"cmd":"load","path":")" LIVEPLAYER_DOUBLE_PATH R"("})", "load")["result"].asInt(), 0);
  for (size_t i = 0; i < 3; ++i) EXPECT_TRUE(answered(host, kPluginInterfaces[i])) << kPluginInterfaces[i];
  // The 3D interface is registered by the first instance that draws.
  EXPECT_FALSE(answered(host, "PPP_Graphics_3D;1.0"));
  EXPECT_TRUE(host.sendFor(R"({"cmd":"create","attrs":[["embed-type","liveplayer"]]})", "create")["result"].asBool());
  for (const std::string& name : kPluginInterfaces) EXPECT_TRUE(answered(host, name)) << name;
  // Names are matched together with their version, and the plug-in does not answer for the
  // browser's own PPB interfaces.
  EXPECT_FALSE(answered(host, "PPP_Instance;1.0"));
  EXPECT_FALSE(answered(host, "PPB_Core;1.0"));

  // The instance goes before the module. After the first shutdown no interface may be answered.
  // The second must change nothing, which the count of live vars and the exit status confirm.
  host.send(R"({"cmd":"destroy","instance":1})");
  host.send(R"({"cmd":"shutdown"})");
  for (const std::string& name : kPluginInterfaces) EXPECT_FALSE(answered(host, name)) << name;
  host.send(R"({"cmd":"shutdown"})");
  EXPECT_EQ(host.sendFor(R"({"cmd":"vars"})", "vars")["live"].asInt(), 0);
  const int status = host.quit();
  // quit gives a wait status, so a death by signal fails here as well as a nonzero exit code.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  // This is the whole log: one line for the module and one for the instance, none from the destroy
  // or either shutdown.
  EXPECT_EQ(readText(debugLog()), "create live player moduel \ncreate CorvaneLivePlayerInstance instance \n");
}

TEST_F(PepperHostModuleTest, WithoutTheCoreInterfaceInitializeFailsAndNothingIsAnswered) {
  HostDriver host = start();
  // withhold names interfaces that the host refuses to hand out. Without PPB_Core the load gives
  // -2, and a shutdown after that must still leave the host able to exit with 0.
  EXPECT_EQ(host.sendFor(R"({"cmd":"load","path":")" LIVEPLAYER_DOUBLE_PATH R"(","withhold":["PPB_Core;1.0"]})",
                         "load")["result"]
                .asInt(),
            -2);
  for (const std::string& name : kPluginInterfaces) EXPECT_FALSE(answered(host, name)) << name;
  host.send(R"({"cmd":"shutdown"})");
  const int status = host.quit();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  // Only the first step's line: nothing is logged after the failure.
  EXPECT_EQ(readText(debugLog()), "create live player moduel \n");
}

// The first attribute named embed-type decides, and its value must match in letter case. A null
// name is passed over; a null value, an unknown value or no attribute at all gives a player. So
// unknown followed by livepusher is still a player.
TEST_F(PepperHostModuleTest, EmbedAttributesChooseTheInstanceThroughTheRuntime) {
  struct Case {
    const char* attrs;
    const char* kind;
  } cases[] = {
      {R"([["embed-type","livepusher"]])", "pusher"},
      {R"([["embed-type","LivePusher"]])", "player"},
      {R"([["embed-type","unknown"],["embed-type","livepusher"]])", "player"},
      {R"([[null,"livepusher"],["width","400"],["embed-type","livepusher"]])", "pusher"},
      {R"([["embed-type",null]])", "player"},
      {R"([])", "player"},
  };
  HostDriver host = start();
  ASSERT_EQ(host.sendFor(R"({"cmd":"load","path":")" LIVEPLAYER_DOUBLE_PATH R"("})", "load")["result"].asInt(), 0);
  int instance = 10;
  std::string expectedDebug = "create live player moduel \n";
  for (const Case& c : cases) {
    const auto lines =
        host.send(R"({"cmd":"create","instance":)" + std::to_string(instance) + R"(,"attrs":)" + c.attrs + "}");
    ASSERT_EQ(lines.size(), 2u) << c.attrs;
    EXPECT_EQ(lines[0]["value"]["kind"].asString(), c.kind) << c.attrs;
    EXPECT_EQ(lines[0]["via"].asString(), "PPB_Messaging;1.2");
    EXPECT_TRUE(lines[1]["result"].asBool());
    char line[64];
    // A player made by default logs its number in hex: the second row is instance 11 and logs 0xb.
    // No row names liveplayer, whose line in the first test carries no number.
    std::snprintf(line, sizeof(line), "create live player instance 0x%x \n", static_cast<unsigned>(instance));
    expectedDebug += std::string(c.kind) == "pusher" ? "create CorvaneLivePusherInstance instance \n" : line;
    ++instance;
  }
  host.quit();
  EXPECT_EQ(readText(debugLog()), expectedDebug);
}

TEST_F(PepperHostModuleTest, ViewSizesAndMessagesReachTheInstance) {
  HostDriver host = start();
  ASSERT_EQ(host.sendFor(R"({"cmd":"load","path":")" LIVEPLAYER_DOUBLE_PATH R"("})", "load")["result"].asInt(), 0);
  ASSERT_TRUE(host.sendFor(R"({"cmd":"create","attrs":[["embed-type","liveplayer"]]})", "create")["result"].asBool());
  EXPECT_EQ(host.sendFor(R"({"cmd":"view","instance":1,"width":400,"height":300})", "message")["value"],
            pepper_host_testing::parseJson(R"({"command":"view","width":400,"height":300})"));
  EXPECT_EQ(host.sendFor(R"({"cmd":"message","instance":1,"value":{"command":"frames"}})", "message")["value"]["count"]
                .asInt(),
            0);
  // A message to no instance, and one that is no dictionary, reach nobody.
  EXPECT_TRUE(host.send(R"({"cmd":"message","instance":9,"value":{"command":"frames"}})").empty());
  // The message command has no reply line of its own, so an empty answer means that no instance
  // posted anything.
  EXPECT_TRUE(host.send(R"({"cmd":"message","instance":1,"value":"frames"})").empty());
  host.send(R"({"cmd":"destroy","instance":1})");
  EXPECT_EQ(host.sendFor(R"({"cmd":"vars"})", "vars")["live"].asInt(), 0);
  EXPECT_EQ(host.quit(), 0);
}

TEST_F(PepperHostModuleTest, PostsFallBackToMessagingOneZero) {
  HostDriver host = start();
  // Unlike PPB_Core, the newer messaging interface may be absent: the load still gives 0.
  ASSERT_EQ(host.sendFor(R"({"cmd":"load","path":")" LIVEPLAYER_DOUBLE_PATH R"(","withhold":["PPB_Messaging;1.2"]})",
                         "load")["result"]
                .asInt(),
            0);
  const auto lines = host.send(R"({"cmd":"create","attrs":[["embed-type","livepusher"]]})");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0]["via"].asString(), "PPB_Messaging;1.0");
  EXPECT_EQ(lines[0]["value"]["kind"].asString(), "pusher");
}

TEST_F(PepperHostModuleTest, TheProductLibraryExportsOnlyTheEntryPointsAndMakesBothInstances) {
  const std::set<std::string> entries = {"PPP_InitializeModule", "PPP_ShutdownModule", "PPP_GetInterface"};
  // Whole sets are compared, so an additional exported symbol fails just as a missing one does.
  EXPECT_EQ(vantel::testing::exportedNames(LIVEPLAYER_PRODUCT_PATH), entries);
  EXPECT_EQ(vantel::testing::exportedNames(LIVEPLAYER_DOUBLE_PATH), entries);
  HostDriver host = start();
  EXPECT_EQ(host.sendFor(R"({"cmd":"load","path":")" LIVEPLAYER_PRODUCT_PATH R"("})", "load")["result"].asInt(), 0);
  EXPECT_TRUE(answered(host, "PPP_Instance;1.1"));
  for (const char* type : {"liveplayer", "livepusher", "other"}) {
    EXPECT_TRUE(
        host.sendFor(std::string(R"({"cmd":"create","attrs":[["embed-type",")") + type + R"("]]})", "create")["result"]
            .asBool())
        << type;
  }
  EXPECT_TRUE(answered(host, "PPP_Graphics_3D;1.0"));
  const int status = host.quit();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST_F(PepperHostModuleTest, TheProductLibraryLinksNoGlLibrary) {
  // GL comes only through the runtime's table.
  const auto needed = vantel::testing::runProcess({"readelf", "-d", LIVEPLAYER_PRODUCT_PATH});
  ASSERT_EQ(needed.status, 0) << needed.describe();
  // Proves that the output really lists libraries; an empty listing would otherwise pass the
  // checks below.
  EXPECT_NE(needed.out.find("(NEEDED)"), std::string::npos);
  // Each is searched as part of a name, so libGL also covers libGLX. libEGL and libOpenGL do not
  // contain it and need their own entries.
  for (const char* library : {"libGL", "libEGL", "libGLES", "libOpenGL"}) {
    EXPECT_EQ(needed.out.find(library), std::string::npos) << library;
  }
}
