// What the instances' callbacks post for the adapters' events, and that a
// detached callback posts nothing while its debug lines are still written.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/debugout/DebugOutput.h"
#include "plugins/liveplayer/ProductInstanceFactory.h"
#include "plugins/liveplayer/PusherCallback.h"
#include "plugins/liveplayer/StreamVideoInstance.h"
#include "plugins/liveplayer/testing/InProcessRuntime.h"
#include "plugins/liveplayer/testing/ScopedEnvironment.h"
#include "support/testing/TempDir.h"

namespace lp = liveplayer;
namespace lpt = liveplayer::testing;

namespace {

// An empty indentation keeps the text on one line, and jsoncpp writes an object's keys in sorted
// order, so the expected strings list their keys alphabetically whatever order the callback set
// them in.
std::string compact(const Json::Value& value) {
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  return Json::writeString(builder, value);
}

}  // namespace

TEST(LiveAdapterCallbacksTest, EveryEventBecomesItsDictionaryUntilTheCallbackIsDetached) {
  vantel::testing::TempDir dir;
  const std::string debugLog = dir.file("debug.txt");
  // Debug output goes to a file in the temporary folder, which the end of the test reads back.
  lpt::ScopedEnvironment debugOutput(platform::debugout::kDebugLogVariable, debugLog.c_str());
  lpt::InProcessRuntime runtime(std::make_unique<lp::ProductInstanceFactory>());
  ASSERT_TRUE(runtime.create(1, {{"embed-type", "livepusher"}}));
  // Lines left from creating the instance are dropped, so the list compared below holds the
  // callback's dictionaries and nothing else.
  runtime.clearLines();
  lp::PusherCallback callback(static_cast<lp::StreamVideoInstance*>(runtime.instance(1)));

  // Some arguments leave no trace: the 99 of the progress call appears in neither output, and 1002
  // is posted but absent from the debug line. The last error passes null for both texts, which
  // come out as empty strings.
  const auto raiseAll = [&] {
    callback.onNetStatus(3, "net");
    callback.onEventMsg(3, 1002, "event");
    callback.onLivePusherBGMStart(3);
    callback.onLivePusherBGMProgress(3, 99, 1500);
    callback.onLivePusherBGMComplete(3, -4);
    callback.onLivePusherError(3, -1307, "lost", "d");
    callback.onLivePusherError(3, -1, nullptr, nullptr);
  };
  raiseAll();
  std::vector<std::string> posted;
  for (const Json::Value& value : runtime.posted(1)) posted.push_back(compact(value));
  EXPECT_EQ(posted, (std::vector<std::string>{
                        R"({"command":"onNetStatus","id":3,"msg":"net"})",
                        R"({"command":"onEventMsg","evtID":1002,"id":3,"msg":"event"})",
                        R"({"command":"onLivePusherBGMStart","id":3})",
                        R"({"command":"onLivePusherBGMProgress","duration":1500,"id":3})",
                        R"({"command":"onLivePusherBGMComplete","errCode":-4,"id":3})",
                        R"({"command":"onLivePusherError","data":"d","errCode":-1307,"errMsg":"lost","id":3})",
                        R"({"command":"onLivePusherError","data":"","errCode":-1,"errMsg":"","id":3})",
                    }));

  callback.detach();
  runtime.clearLines();
  raiseAll();
  // The length fits a 2 x 2 I420 picture (4 + 1 + 1 bytes) while the data pointer is null.
  const lp::LiveVideoFrame frame{nullptr, 6, 2, 2};
  callback.onVideoFrame(3, &frame);
  EXPECT_TRUE(runtime.lines().empty());
  std::ifstream in(debugLog, std::ios::binary);
  const std::string debug((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string lines =
      "onNetStatus id=3 ,msg =net\nonEventMsg id=3 ,msg =event\nonLivePusherBGMStart id=3\n"
      "onLivePusherBGMProgress id=3, duration=1500\nonLivePusherBGMComplete id=3, errCode=-4\n"
      "onLivePusherError id=3, errCode=-1307, errMsg=lost,data=d\nonLivePusherError id=3, errCode=-1, errMsg=,data=\n";
  // Two copies back to back: the round before detach() and the round after it wrote the same lines
  // with nothing between them. Searching instead of comparing the whole file allows other debug
  // lines around them.
  EXPECT_NE(debug.find(lines + lines), std::string::npos) << debug;
}
