/*
 * Drives the module through the C interfaces a browser uses and checks which kind of instance an
 * embed element yields. For every row the instance is created with the row's attributes, reports
 * its kind through the test browser to an observer, and is destroyed again. The debug line written
 * on the way is read back from a file named by an environment variable. The browser, the core and
 * the current module have to be set before the first instance is created.
 */
#include "plugins/liveplayer/CorvaneLiveModule.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "platform/debugout/DebugOutput.h"
#include "platform/pepper/testing/TestBrowser.h"
#include "plugins/liveplayer/testing/RecordingInstanceFactory.h"
#include "plugins/liveplayer/testing/ScopedEnvironment.h"
#include "support/testing/TempDir.h"

namespace ppt = platform::pepper::testing;

namespace {

// The kind each created instance reports on the page.
class CreatedKinds : public ppt::TestBrowser::Observer {
 public:
  // Every message is recorded, one without a "kind" as the handle and a bare colon, so an
  // unexpected extra message makes the comparison fail.
  void posted(PP_Instance instance, const ppt::VarTree& message, const char*) override {
    std::string kind;
    for (const auto& [key, value] : message.entries) {
      if (key == "kind") kind = value.text;
    }
    kinds.push_back(std::to_string(instance) + ":" + kind);
  }
  std::vector<std::string> kinds;
};

}  // namespace

// Names and values match by exact case. The first "embed-type" decides even when its value is
// unknown, so a later "livepusher" does not count. A null name is passed over, and a null value
// gives the default player.
TEST(CorvaneLiveModuleTest, EmbedTypeChoosesTheInstanceAndEverythingElseMakesAPlayer) {
  struct Case {
    std::vector<const char*> names;
    std::vector<const char*> values;
    const char* kind;
    const char* debugLine;
  } cases[] = {
      {{"embed-type"}, {"liveplayer"}, "player", "create CorvaneLivePlayerInstance instance \n"},
      {{"embed-type"}, {"livepusher"}, "pusher", "create CorvaneLivePusherInstance instance \n"},
      {{"embed-type"}, {"LivePusher"}, "player", "create live player instance 0x%x \n"},
      {{"Embed-Type"}, {"livepusher"}, "player", "create live player instance 0x%x \n"},
      {{"src", "embed-type"}, {"a.html", "livepusher"}, "pusher", "create CorvaneLivePusherInstance instance \n"},
      {{nullptr, "embed-type"}, {"livepusher", "livepusher"}, "pusher", "create CorvaneLivePusherInstance instance \n"},
      {{"embed-type", "embed-type"}, {"unknown", "livepusher"}, "player", "create live player instance 0x%x \n"},
      {{"embed-type", "embed-type"},
       {"livepusher", "liveplayer"},
       "pusher",
       "create CorvaneLivePusherInstance instance \n"},
      {{"embed-type"}, {nullptr}, "player", "create live player instance 0x%x \n"},
      {{}, {}, "player", "create live player instance 0x%x \n"},
  };

  ppt::TestBrowser browser;
  CreatedKinds observer;
  browser.setObserver(&observer);
  auto module = std::make_unique<liveplayer::CorvaneLiveModule>(
      std::make_unique<liveplayer::testing::RecordingInstanceFactory>());
  module->setBrowser(1, ppt::TestBrowser::getter());
  module->setCore(static_cast<const PPB_Core_1_0*>(browser.getInterface(PPB_CORE_INTERFACE_1_0)));
  pp::Module::SetCurrent(module.get());
  const auto* instances = static_cast<const PPP_Instance_1_1*>(module->GetPluginInterface(PPP_INSTANCE_INTERFACE_1_1));

  PP_Instance handle = 0x2e;
  // Not const, because DidCreate takes the attribute arrays as pointers to non-const elements.
  for (Case& c : cases) {
    // A new file for each row, so it must hold that row's line and nothing else.
    vantel::testing::TempDir dir;
    const std::string path = dir.file("debug.txt");
    liveplayer::testing::ScopedEnvironment variable(platform::debugout::kDebugLogVariable, path.c_str());
    observer.kinds.clear();
    ASSERT_EQ(instances->DidCreate(handle, static_cast<uint32_t>(c.names.size()), c.names.data(), c.values.data()),
              PP_TRUE);
    EXPECT_EQ(observer.kinds, std::vector<std::string>{std::to_string(handle) + ":" + c.kind}) << handle;
    char expected[128];
    // Only the default line has a conversion; printf ignores the spare argument for the others.
    // The third row has handle 0x30 and expects "create live player instance 0x30 ".
    std::snprintf(expected, sizeof(expected), c.debugLine, static_cast<unsigned>(handle));
    std::ifstream in(path, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), expected) << handle;
    instances->DidDestroy(handle);
    ++handle;
  }
  browser.setObserver(nullptr);
  module.reset();
  // Cleared after the module is gone, so that no later test finds a pointer to it.
  pp::Module::SetCurrent(nullptr);
}
