// The download-proxy binding in a program whose folder holds no
// "QrdDownloadProxy.dll" (this program is built into a folder of its own):
// one load error, no proxy for any request, an empty version, nothing built.
#include <gtest/gtest.h>

#include "media/api/RkDownloadProxyManager.h"
#include "media/api/RkDownloadProxyTaskParams.h"
#include "media/api/RkLorvexEntryPoints.h"
#include "media/api/IRkPlayerManager.h"
#include "media/api/testing/RecordingLogCallback.h"

namespace {

TEST(RkDownloadProxyWithoutLibrary, EveryRequestIsRefusedAndTheLoadErrorIsLoggedOnce) {
  rk_lorvex::testing::RecordingLogCallback log;
  RkDownloadProxyManager& manager = RkDownloadProxyManager::GetInstance();
  EXPECT_EQ(manager.downloadProxyFactory, nullptr);
  EXPECT_EQ(log.find("load download proxy dll failed!!!").size(), 1u);
  const auto loadLines = log.find("load QrdDownloadProxy.dll check module:");
  ASSERT_EQ(loadLines.size(), 1u);
  // The loader's reason stands where the error number would be.
  EXPECT_NE(loadLines[0].text.find("libQrdDownloadProxy.so"), std::string::npos) << loadLines[0].text;
  EXPECT_EQ(log.find("get GetRkDownloadProxyFactory function check").size(), 1u);

  for (int32_t serviceType : {0, 1, 7}) EXPECT_EQ(manager.GetDownloadProxy(serviceType), nullptr);
  EXPECT_EQ(log.find("download proxy factory not created!").size(), 3u);
  EXPECT_EQ(manager.GetDownloadProxy(-1), nullptr);
  EXPECT_EQ(log.find("invalid service_type").size(), 1u);

  EXPECT_EQ(std::u16string(RkGetRkPlayerManager()->GetDownloadProxyVersion()), u"");
  EXPECT_EQ(BuildPlayTaskParam(u"http://a/", nullptr, nullptr, 0, nullptr), nullptr);
  // Asking again loads nothing again.
  RkDownloadProxyManager::GetInstance();
  EXPECT_EQ(log.find("load download proxy dll failed!!!").size(), 1u);
}

}  // namespace
